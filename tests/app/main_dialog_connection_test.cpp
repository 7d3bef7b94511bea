// The main window's connection panel against the simulated reader: start-up, the port and baud rate lists,
// ports that cannot be opened, and re-opening by the timer.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QtTest>

#include "app/corvane_lx_setup_dialog.h"
#include "app/ranged_c_edit.h"
#include "app/spin_button_ctrl.h"
#include "serial/serial_port.h"
#include "support/beep.h"
#include "tests/app/main_dialog_fixture.h"
#include "tests/common/temp_port_map.h"
#include "tests/common/trace_capture.h"

using namespace corvane;
using namespace corvane::testing;

// Runs the real setup dialog against pseudo-terminals that stand in for serial ports and checks
// what it shows, sends and traces. Each test first creates a temporary port map and registers
// simulated readers or silent lines in it, then builds the dialog, because the constructor already
// fills the port list and tries to open a port. User actions go through the fixture's Choose and
// through button clicks, while timer-driven work advances during WaitFor or qWait, which run the
// event loop. Trace text is used to observe steps such as re-open attempts that the window itself
// does not show.
class MainDialogConnectionTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test and cleanupTestCase once after the last, so
    // one silent handler serves the whole run.
    void initTestCase() { SetBeepHandler(&SilentBeep); }
    void cleanupTestCase() { SetBeepHandler(nullptr); }

    void startUpOpensTheFirstUsbSerialPort();
    void configurationGivesTheConnectedLook();
    void baudRateChangeWhileHeardIsPending();
    void baudRateChangeWhileSilentReopensThePort();
    void portThatCannotBeOpened();
    void failedSwitchStopsPolling();
    void droppingThePortListDownKeepsTheSelection();
    void closedPortIsReopenedByTheTimer();
};

void MainDialogConnectionTest::startUpOpensTheFirstUsbSerialPort()
{
    // Declared first so that it is destroyed last: the dialog goes first, then the readers and
    // lines take their entries out of the map while it still exists.
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    // Registration runs 3, 150, 210, 200, which differs from the expected list order, so the
    // comparison below cannot pass merely because entries were kept as registered.
    RegisteredLine communications(3, "Communications Port");
    RegisteredLine lowerCase(150, "usb serial port");
    RegisteredLine second(210, "USB Serial Port");
    RegisteredReader reader;
    QVERIFY(communications.Started() && lowerCase.Started() && second.Started() && reader.Started());

    CorvaneLxSetupDialog dialog;
    // Sorted, case ignored; the exact "USB Serial Port" that sorts first is chosen.
    QCOMPARE(TestEntries(Combo(dialog, kIdPortList)),
        QStringList({"Communications Port (COM3)", "usb serial port (COM150)", "USB Serial Port (COM200)",
            "USB Serial Port (COM210)"}));
    QCOMPARE(Combo(dialog, kIdPortList)->currentText(), kReaderPort);
    QVERIFY(trace.Contains("CorvaneLxSetupDialog::PopulatePortCombo() - opening comm port"));
    std::string openName;
    std::uint32_t openRate = 0;
    // Name and rate are filled in by the call, so the next two checks look at the port the session
    // really holds and not at the combo's text.
    QVERIFY(dialog.Session().IsSerialPortOpen("test", openName, openRate));
    QCOMPARE(QString::fromStdString(openName), kReaderPort);
    QCOMPARE(openRate, 57600u);
    // Nothing so far has run the event loop, so the timer cannot have sent the request yet. A wait
    // placed above this line would make the count depend on timing.
    QCOMPARE(dialog.Session().TransmitQueueLength(), std::size_t{1}); // Get Configuration, before any tick
    QVERIFY(dialog.IsTimerRunning());

    // The first look: caption, lists, and everything else disconnected.
    QCOMPARE(dialog.windowTitle(), QString("Corvane NX Reader Setup Version 1.01"));
    QCOMPARE(Entries(Combo(dialog, kIdBaudRateList)), QStringList({"57600", "38400", "19200", "14400", "9600"}));
    QCOMPARE(Combo(dialog, kIdBaudRateList)->currentText(), QString("57600"));
    QCOMPARE(Entries(Combo(dialog, kIdModeList)), QStringList({"ASCII", "HID"}));
    QCOMPARE(Combo(dialog, kIdModeList)->currentText(), QString("ASCII"));
    QVERIFY(!Item<QCheckBox>(dialog, kIdConnected)->isChecked());
    for (const int id : {kIdGetParameters, kIdSetParameters, kIdSetDefaults, kIdPause, kIdClear, kIdProgramReader}) {
        QVERIFY2(!Button(dialog, id)->isEnabled(), qPrintable(QString::number(id)));
    }
    // The dialog is never shown in this test, so isVisible() would be false for its other controls
    // too. isHidden() is true just for a control that was hidden explicitly.
    QVERIFY(Button(dialog, kIdProgramReader)->isHidden());
    QVERIFY(dialog.IsDirty());

    // The first tick writes the request; the reader answers it.
    const Bytes request = {0x10, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00};
    // The bytes are spelled out instead of built with GetConfigurationMessage, so the check does
    // not lean on that class. Bytes 2 and 3 are the length that Frames() reads; both are zero
    // here, giving a frame of 8 bytes.
    QVERIFY(WaitFor([&] { return Contains(reader.Simulator().ReceivedBytes(), request); }));
    QVERIFY(WaitForConfiguration(dialog));
    // Checked after the configuration has arrived, when several ticks may have passed: neither the
    // later matching port nor the lower-case one was written to on the way to the reader.
    QVERIFY(second.Received().empty());
    QVERIFY(lowerCase.Received().empty());
}

void MainDialogConnectionTest::configurationGivesTheConnectedLook()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    ReaderSimulatorOptions options;
    // The values differ from one another so that a mixed-up field shows. They appear formatted
    // below: 1 and 5 become "01.05", 0x1234 is padded to "0x00001234", and 2 and 3 become "02.03".
    options.identity = {1, 5, 0x1234, 2, 3, false};
    options.configuration.radioPower = 20;
    options.configuration.timedInterval = 500;
    // Zero is a real value here and has to appear as "0", not as an empty field.
    options.configuration.bufferPeriod = 0;
    options.configuration.pulseWidth = 40;
    options.configuration.pulsePeriod = 2000;
    options.configuration.serialMode = 2;
    RegisteredReader reader(options);
    QVERIFY(reader.Started());

    CorvaneLxSetupDialog dialog;
    dialog.show();
    QVERIFY(WaitForConfiguration(dialog));

    const struct {
        int id;
        const char* text;
    } fields[] = {
        {kIdFirmwareVersion, "01.05"},
        {kIdFirmwareCrc, "0x00001234"},
        {kIdRfModuleVersion, "02.03"},
        {kIdRadioPowerEdit, "20"},
        {kIdTimedIntervalEdit, "500"},
        {kIdBufferPeriodEdit, "0"},
        {kIdPulseWidthEdit, "40"},
        {kIdPulsePeriodEdit, "2000"},
    };
    for (const auto& field : fields) {
        QCOMPARE(Text(dialog, field.id), QString(field.text));
        QVERIFY(Edit(dialog, field.id)->isEnabled());
    }
    QCOMPARE(Combo(dialog, kIdModeList)->currentText(), QString("HID"));
    for (const int id : {kIdGetParameters, kIdSetDefaults, kIdPause, kIdClear}) {
        QVERIFY(Button(dialog, id)->isEnabled());
    }
    // WaitForConfiguration returned with the dirty flag down, so there is nothing to send. The
    // baud rate test shows this button becoming enabled after a change.
    QVERIFY(!Button(dialog, kIdSetParameters)->isEnabled());
    QVERIFY(!Button(dialog, kIdProgramReader)->isEnabled()); // only the dialog's own open enables it
    QVERIFY(Item<QPlainTextEdit>(dialog, kIdLog)->isEnabled());
    QVERIFY(trace.Contains("CorvaneLxSetupDialog::ClearDirty() - Clearing dirty flag"));
    QVERIFY(trace.Contains("CorvaneLxSetupDialog::SetConnectedStatus() - invoked."));

    // Every field in range is green, and its spin control is tied to it.
    for (const int id :
        {kIdRadioPowerEdit, kIdTimedIntervalEdit, kIdBufferPeriodEdit, kIdPulseWidthEdit, kIdPulsePeriodEdit}) {
        QCOMPARE(Edit(dialog, id)->palette().color(QPalette::Base).rgb(), RangedCEdit::kInRangeColour);
    }
    auto* spin = Item<SpinButtonCtrl>(dialog, kIdRadioPowerSpin);
    int lower = 0;
    int upper = 0;
    spin->GetRange32(lower, upper);
    QCOMPARE(lower, 2);
    QCOMPARE(upper, 25);
    QCOMPARE(spin->GetBuddy(), dialog.GetDlgItem(kIdRadioPowerEdit));
    // The spin position agrees with the edit's text, 20, which came from the reader's radioPower
    // and lies within the range 2 to 25.
    QCOMPARE(spin->GetPos32(), 20);
}

void MainDialogConnectionTest::baudRateChangeWhileHeardIsPending()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    RegisteredReader reader;
    QVERIFY(reader.Started());
    CorvaneLxSetupDialog dialog;
    dialog.show();
    QVERIFY(WaitForConfiguration(dialog));
    // Drops the start-up request, so that the first frame found further down is the one sent by
    // the Set Parameters click.
    reader.Simulator().ClearReceivedBytes();

    Choose(Combo(dialog, kIdBaudRateList), "38400");
    QVERIFY(Button(dialog, kIdSetParameters)->isEnabled());
    QVERIFY(dialog.IsDirty());
    QVERIFY(Item<QCheckBox>(dialog, kIdConnected)->isChecked());
    std::string name;
    std::uint32_t rate = 0;
    QVERIFY(dialog.Session().IsSerialPortOpen("test", name, rate));
    // The list already says 38400 while the port stays at 57600. Switching the port now would cut
    // off a reader that is still listening at the old rate.
    QCOMPARE(rate, 57600u);
    QVERIFY(!trace.Contains("Not connected, opening port"));

    // The rate goes to the reader with the parameters, and the port follows.
    QTest::mouseClick(Button(dialog, kIdSetParameters), Qt::LeftButton);
    // Reader and host change speed separately, so each is waited for on its own.
    QVERIFY(WaitFor([&] { return reader.Simulator().LineSpeed() == 38400; }));
    QVERIFY(WaitFor([&] { return dialog.Session().Port().GetBaudRate() == 38400; }));
    // 38400 is the one value this test changed; the rest must match what the dialog loaded from a
    // reader with default options.
    QCOMPARE(Frames(reader.Simulator().ReceivedBytes()).front(),
        WireBytes(SetConfigurationMessage(250, 25, 1, 80, 1600, 2, 38400, 1)));
    QTest::mouseClick(Button(dialog, kIdGetParameters), Qt::LeftButton);
    QVERIFY(WaitFor([&] { return !dialog.IsDirty(); }));
}

void MainDialogConnectionTest::baudRateChangeWhileSilentReopensThePort()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    // Takes the reader's number and name, so start-up selects this line just as it would a reader,
    // but no answer ever comes.
    RegisteredLine line(kReaderCom, "USB Serial Port");
    QVERIFY(line.Started());
    CorvaneLxSetupDialog dialog;
    dialog.show();
    const Bytes request = WireBytes(GetConfigurationMessage());
    // Received() accumulates, so equality means that exactly one request has been written since
    // the port was opened.
    QVERIFY(WaitFor([&] { return line.Received() == request; }));
    QCOMPARE(line.Pty().HostBaudRate(), 57600u);

    Choose(Combo(dialog, kIdBaudRateList), "38400");
    // Checked without a wait because the port is re-opened inside the combo's activated signal,
    // before Choose returns.
    QVERIFY(
        trace.Contains("OnSelchangeBaudRateCombo()- Not connected, opening port USB Serial Port (COM200) @ 38400."));
    QCOMPARE(line.Pty().HostBaudRate(), 38400u);
    QVERIFY(dialog.IsTimerRunning());
    QVERIFY(!Button(dialog, kIdSetParameters)->isEnabled());
    QVERIFY(!Item<QCheckBox>(dialog, kIdConnected)->isChecked());
    // The re-opened port asks again, at the new rate.
    QVERIFY(WaitFor([&] { return Frames(line.Received()).size() == 2; }));
    QCOMPARE(Frames(line.Received()).back(), request);
}

void MainDialogConnectionTest::portThatCannotBeOpened()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    RegisteredReader reader;
    QVERIFY(reader.Started());
    // Someone else holds the port.
    auto holder = std::make_unique<SerialPort>();
    std::uint32_t error = 0;
    // The holder must have the port before the dialog is built, since the dialog's constructor
    // makes the attempt that has to fail.
    QVERIFY(holder->Open("test", kReaderPort.toStdString(), 57600, 8, kOneStopBit, kParityNone, false, error));

    CorvaneLxSetupDialog dialog;
    dialog.show();
    QCOMPARE(Combo(dialog, kIdPortList)->currentText(), kReaderPort); // still selected
    QVERIFY(!dialog.Session().IsPortOpen());
    QVERIFY(!dialog.IsTimerRunning());
    // Runs the event loop long enough for a running timer to fire, which gives the missing trace
    // below its meaning.
    QTest::qWait(300);
    QVERIFY(!trace.Contains("Attempting to re-open serial port."));
    QVERIFY(!Item<QCheckBox>(dialog, kIdConnected)->isChecked());

    // Free again, it stays closed until the user picks it; then it opens and
    // the configuration is asked for twice.
    holder.reset();
    QTest::qWait(200);
    QVERIFY(!dialog.Session().IsPortOpen());
    // This entry is already current, so setCurrentIndex changes nothing. The activated signal that
    // Choose emits itself is what makes the dialog try the port again.
    Choose(Combo(dialog, kIdPortList), kReaderPort);
    QVERIFY(dialog.Session().IsPortOpen());
    QCOMPARE(dialog.Session().TransmitQueueLength(), std::size_t{2});
    QVERIFY(Button(dialog, kIdProgramReader)->isEnabled());
    QVERIFY(Button(dialog, kIdProgramReader)->isHidden());
    QVERIFY(WaitForConfiguration(dialog));
    // Its command runs the re-program dialog modally with the session suspended.
    QString modalTitle;
    bool suspendedMeanwhile = false;
    // Must be armed before the click, which does not return while the modal dialog is open. The
    // shot fires in that dialog's own event loop, and reject() ends it. If no modal window is up
    // by then, the title stays empty and the comparison fails.
    QTimer::singleShot(200, [&] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != &dialog) {
            modalTitle = modal->windowTitle();
            suspendedMeanwhile = dialog.Session().IsSuspended();
            static_cast<QDialog*>(modal)->reject();
        }
    });
    // click() needs the button enabled but not visible, which suits a hidden button; a simulated
    // mouse click would need it on screen.
    Button(dialog, kIdProgramReader)->click();
    QCOMPARE(modalTitle, QStringLiteral("Re-program Corvane LX "));
    QVERIFY(suspendedMeanwhile);
    QVERIFY(!dialog.Session().IsSuspended());
}

void MainDialogConnectionTest::failedSwitchStopsPolling()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    RegisteredReader reader;
    // COM201 sorts after COM200, so start-up still takes the reader and the busy port is reached
    // by the user's pick alone.
    RegisteredLine busy(201, "USB Serial Port");
    QVERIFY(reader.Started() && busy.Started());
    SerialPort holder;
    std::uint32_t error = 0;
    QVERIFY(holder.Open("test", "USB Serial Port (COM201)", 57600, 8, kOneStopBit, kParityNone, false, error));
    CorvaneLxSetupDialog dialog;
    dialog.show();
    QVERIFY(WaitForConfiguration(dialog));

    Choose(Combo(dialog, kIdPortList), "USB Serial Port (COM201)");
    // The expected text stops after the last "reason: " because what follows comes from the failed
    // open and is not fixed here.
    QVERIFY(trace.Contains("CorvaneLxSetupDialog::OnSelchangeCommPortCombo() - Failed to open serial port: USB "
                           "Serial Port (COM201), reason:Unable to open: USB Serial Port (COM201), reason: "));
    // The failed switch does not fall back to the reader's port: the session is left with no port
    // at all.
    QVERIFY(!dialog.Session().IsPortOpen());
    QVERIFY(!dialog.IsTimerRunning());
    QVERIFY(!Item<QCheckBox>(dialog, kIdConnected)->isChecked());
    QTest::qWait(300);
    QVERIFY(!trace.Contains("Attempting to re-open serial port."));

    // The connected box was just seen unchecked, so this wait cannot pass on the earlier look; the
    // reader has to be heard again.
    Choose(Combo(dialog, kIdPortList), kReaderPort);
    QVERIFY(WaitForConfiguration(dialog));
}

void MainDialogConnectionTest::droppingThePortListDownKeepsTheSelection()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    auto reader = std::make_unique<RegisteredReader>();
    QVERIFY(reader->Started());
    CorvaneLxSetupDialog dialog;
    dialog.show();
    QVERIFY(WaitForConfiguration(dialog));
    auto* ports = Combo(dialog, kIdPortList);

    // Registered after the dialog filled its list, so the entry can appear only if dropping the
    // list down reads the ports again.
    RegisteredLine added(250, "Virtual Serial Port");
    QVERIFY(added.Started());
    ports->showPopup();
    ports->hidePopup();
    QCOMPARE(TestEntries(ports), QStringList({kReaderPort, "Virtual Serial Port (COM250)"}));
    QCOMPARE(ports->currentText(), kReaderPort);
    QVERIFY(dialog.Session().IsPortOpen());

    // The open port's entry is gone: no selection, the port stays open, and
    // a closed port is then not re-opened.
    UnregisterPort(kReaderCom);
    ports->showPopup();
    ports->hidePopup();
    QCOMPARE(TestEntries(ports), QStringList({"Virtual Serial Port (COM250)"}));
    QCOMPARE(ports->currentIndex(), -1);
    QVERIFY(dialog.Session().IsPortOpen());
    dialog.Session().Port().Close();
    // Several attempts, not one, show that the timer keeps trying although there is no selected
    // port to open.
    QVERIFY(WaitFor([&] { return CountTrace(trace, "Attempting to re-open serial port.") >= 3; }));
    QVERIFY(!dialog.Session().IsPortOpen());
    // This is the start of the message traced when a re-open succeeds, as in the next test, so its
    // absence means no attempt got through.
    QVERIFY(!trace.Contains("CorvaneLxSetupDialog::OnTimer() - Serial Port:"));
}

void MainDialogConnectionTest::closedPortIsReopenedByTheTimer()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    RegisteredReader reader;
    QVERIFY(reader.Started());
    CorvaneLxSetupDialog dialog;
    dialog.show();
    QVERIFY(WaitForConfiguration(dialog));
    // The disconnected trace is counted exactly below, so anything traced during start-up has to
    // go first. The reader's bytes are cleared likewise, so a request found later must be a new
    // one.
    trace.Clear();
    reader.Simulator().ClearReceivedBytes();

    // The port closes under the timer and cannot be opened at first.
    dialog.Session().Port().Close();
    SerialPort holder;
    std::uint32_t error = 0;
    QVERIFY(holder.Open("test", kReaderPort.toStdString(), 57600, 8, kOneStopBit, kParityNone, false, error));
    QVERIFY(WaitFor([&] {
        return CountTrace(trace, "CorvaneLxSetupDialog::OnTimer() - Attempting to re-open serial port.") >= 3;
    }));
    QVERIFY(!dialog.Session().IsPortOpen());
    // Nothing is heard from a closed port: the disconnected look.
    QVERIFY(!Item<QCheckBox>(dialog, kIdConnected)->isChecked());
    QVERIFY(!Button(dialog, kIdGetParameters)->isEnabled());
    QCOMPARE(Text(dialog, kIdRadioPowerEdit), QString());
    // At least three ticks have tried the port by now, yet the disconnected look was applied once:
    // it follows the change of state and is not repeated on each tick.
    QCOMPARE(CountTrace(trace, "CorvaneLxSetupDialog::SetDisconnectedStatus() - invoked."), 1);

    holder.Close();
    QVERIFY(WaitFor([&] { return dialog.Session().IsPortOpen(); }));
    QVERIFY(trace.Contains("CorvaneLxSetupDialog::OnTimer() - Serial Port:USB Serial Port (COM200) is open @ 57600."));
    QVERIFY(trace.Contains("CorvaneLxSetupDialog::SetDirty() - Setting dirty flag"));
    // The session's open asks for the configuration again, and the answer is shown.
    QVERIFY(
        WaitFor([&] { return Contains(reader.Simulator().ReceivedBytes(), WireBytes(GetConfigurationMessage())); }));
    // Losing the connection emptied the radio power field, so this passes only once a new answer
    // has filled it.
    QVERIFY(WaitForConfiguration(dialog));
    // Taken after the port is open again; an unchanged count over the next 200 ms shows that the
    // attempts stop with success.
    const int attempts = CountTrace(trace, "Attempting to re-open serial port.");
    QTest::qWait(200);
    QCOMPARE(CountTrace(trace, "Attempting to re-open serial port."), attempts);
}

// Supplies main() with an application object. The moc output is included below because the
// Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(MainDialogConnectionTest)
#include "main_dialog_connection_test.moc"
