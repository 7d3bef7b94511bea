// The main window end to end: the simulated reader on a pseudo-terminal,
// registered in a temporary port map, the window polling it from its timer,
// and the trace captured.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <QTimer>

#include "app/about_dialog.h"
#include "app/corvane_lx_setup_dialog.h"
#include "app/dialog_resources.h"
#include "app/dialog_template.h"
#include "app/ranged_c_edit.h"
#include "app/spin_button_ctrl.h"
#include "reader/card_data.h"
#include "serial/port_map.h"
#include "serial/serial_port.h"
#include "support/beep.h"
#include "tests/common/temp_port_map.h"
#include "tests/common/trace_capture.h"
#include "tools/pty/pseudo_terminal.h"
#include "tools/sim/reader_simulator.h"

using namespace corvane;
using Bytes = std::vector<std::uint8_t>;

namespace {

// An upper limit, not a pause: a wait ends as soon as its condition holds, so a generous value
// costs time only when a test fails.
constexpr int kDeadlineMs = 10000;
constexpr std::uint32_t kReaderCom = 200;
// Must stay equal to what DisplayName gives for kReaderCom and the default prefix, since the
// window's list is searched for this exact text.
const QString kReaderPort = "USB Serial Port (COM200)";

// Makes no sound, but the beeps are still counted: outOfRangeValuesAndSpinsBeep reads BeepCount()
// with this handler in place.
void SilentBeep(std::uint32_t, std::uint32_t) {}

// "USB Serial Port" and 200 give "USB Serial Port (COM200)", the form in which the port list shows
// its entries.
std::string DisplayName(const char* prefix, std::uint32_t com)
{
    return std::string(prefix) + " (COM" + std::to_string(com) + ")";
}

// A simulated reader in the port map under a display name.
class RegisteredReader {
public:
    // A constructor cannot fail a Qt test, so it records the outcome instead; tests check
    // Started() before they use the reader.
    explicit RegisteredReader(ReaderSimulatorOptions options = {}, std::uint32_t com = kReaderCom,
                              const char* prefix = "USB Serial Port")
        : com(com), simulator(options)
    {
        // The order matters: the path to register belongs to a simulator that has started. If the
        // start fails, && leaves the port map alone and started stays false.
        started = simulator.Start() && RegisterPort(com, simulator.SlavePath(), DisplayName(prefix, com));
    }
    // The port leaves the map before the simulator stops, so the map does not name a line with
    // nobody behind it.
    ~RegisteredReader()
    {
        UnregisterPort(com);
        simulator.Stop();
    }
    bool Started() const { return started; }
    // The reference is good for as long as this object lives; tests use it to look at the received
    // bytes and to queue card reads.
    ReaderSimulator& Simulator() { return simulator; }

private:
    std::uint32_t com;
    ReaderSimulator simulator;
    bool started = false;
};

// A line with nobody on it: a reader that never answers.
class RegisteredLine {
public:
    // Opens the terminal first, because its path is what gets registered; as with the reader,
    // Started() tells whether both steps worked.
    RegisteredLine(std::uint32_t com, const char* prefix) : com(com)
    {
        started = pty.Open() && RegisterPort(com, pty.SlavePath(), DisplayName(prefix, com));
    }
    // Runs before the members are destroyed, so the port is out of the map by the time the
    // terminal goes away.
    ~RegisteredLine() { UnregisterPort(com); }
    bool Started() const { return started; }
    PseudoTerminal& Pty() { return pty; }
    // Everything the host has written so far, collected across calls.
    const Bytes& Received()
    {
        // Reads pieces of up to 256 bytes until a read gives nothing, so one call takes in all
        // that is waiting. Tests call this again and again from a wait.
        std::uint8_t buffer[256];
        for (std::size_t n; (n = pty.Read(buffer, sizeof buffer, 0)) > 0;) {
            received.insert(received.end(), buffer, buffer + n);
        }
        // The caller gets a reference to the collected bytes, which grow with the next call.
        // Nothing is dropped, so comparisons always start at the first byte written to the line.
        return received;
    }

private:
    std::uint32_t com;
    PseudoTerminal pty;
    Bytes received;
    bool started = false;
};

// Copies FrameSize() bytes from the message, header included, so that a message built in a test
// can be compared with bytes caught on the line.
template <typename Message>
Bytes WireBytes(const Message& message)
{
    return Bytes(message.Data(), message.Data() + message.FrameSize());
}

// The host sends frames only: split its bytes into them.
std::vector<Bytes> Frames(const Bytes& wire)
{
    std::vector<Bytes> frames;
    std::size_t at = 0;
    // A header has 8 bytes; with fewer left the length cannot be read yet.
    while (at + 8 <= wire.size()) {
        // Bytes 2 and 3 hold the number of data bytes, high byte first, not counting the header.
        // 0x00 0x0B gives 8 + 11 = 19 bytes; a frame without data has 8.
        const std::size_t size = 8 + ((wire[at + 2] << 8) | wire[at + 3]);
        // The rest of this frame has not arrived. It is left out, and a caller that polls gets it
        // on a later call with more bytes.
        if (at + size > wire.size()) {
            break;
        }
        frames.emplace_back(wire.begin() + at, wire.begin() + at + size);
        at += size;
    }
    return frames;
}

// True when needle occurs anywhere in haystack as one unbroken run, so earlier or later frames do
// not matter.
bool Contains(const Bytes& haystack, const Bytes& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Counts the trace units that hold the text; a unit that holds it twice still counts once.
int CountTrace(const testing::TraceCapture& trace, std::string_view text)
{
    const std::vector<std::string> units = trace.Units();
    return static_cast<int>(std::count_if(units.begin(), units.end(), [text](const std::string& unit) {
        return unit.find(text) != std::string::npos;
    }));
}

// Gives nullptr when the control is not a T. The helpers below use the result unchecked, so id and
// type have to match.
template <typename T>
T* Item(const CorvaneLxSetupDialog& dialog, int id)
{
    return qobject_cast<T*>(dialog.GetDlgItem(id));
}

// Short forms for the control types the tests use most; Text is for edit fields only.
QComboBox* Combo(const CorvaneLxSetupDialog& d, int id) { return Item<QComboBox>(d, id); }
QPushButton* Button(const CorvaneLxSetupDialog& d, int id) { return Item<QPushButton>(d, id); }
QLineEdit* Edit(const CorvaneLxSetupDialog& d, int id) { return Item<QLineEdit>(d, id); }
QString Text(const CorvaneLxSetupDialog& d, int id) { return Edit(d, id)->text(); }

// The user picks an entry of a list.
void Choose(QComboBox* combo, const QString& text)
{
    const int index = combo->findText(text, Qt::MatchExactly);
    // findText gives -1 for a missing entry. The macro then returns from Choose alone: the test is
    // marked as failed, but its remaining lines still run.
    QVERIFY2(index >= 0, qPrintable(text));
    // Changing the index in code does not make Qt emit activated, the signal that stands for a
    // choice by the user. It is therefore emitted by hand below, also when the entry was already
    // the current one, which portThatCannotBeOpened relies on.
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// The user replaces a field's text by typing.
void Type(QLineEdit* edit, const QString& text)
{
    // Clears the field with real key events and then types, so the field's own input filter
    // applies, as it would not with setText. An empty text just leaves the field empty.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// Reads the entries without opening the list, because opening it makes the window look for ports
// again.
QStringList Entries(const QComboBox* combo)
{
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i) {
        entries << combo->itemText(i);
    }
    return entries;
}

// The entries of the ports a test registered, in list order (the machine's
// own serial ports may be listed too).
QStringList TestEntries(const QComboBox* combo)
{
    QStringList entries;
    for (const QString& entry : Entries(combo)) {
        // A test that registers another COM number has to add it here, or its entry is silently
        // left out. The parentheses keep "(COM3)" from matching COM30 or COM13.
        for (const char* com : {"(COM3)", "(COM150)", "(COM200)", "(COM201)", "(COM210)", "(COM250)"}) {
            if (entry.endsWith(QLatin1String(com))) {
                entries << entry;
            }
        }
    }
    return entries;
}

// The pane as lines; logText as the same lines.
QStringList PaneLines(const CorvaneLxSetupDialog& d)
{
    // The pane separates its lines with \n and the log text with \r\n; both come back as plain
    // lists so they can be compared. Empty text is handled apart, since split() would give one
    // empty line for it.
    const QString text = Item<QPlainTextEdit>(d, kIdLog)->toPlainText();
    return text.isEmpty() ? QStringList() : text.split('\n');
}
QStringList LogLines(const CorvaneLxSetupDialog& d)
{
    return d.LogText().isEmpty() ? QStringList() : d.LogText().split("\r\n");
}

// Lets the event loop run while it waits, which the window needs: its timer does the sending and
// receiving. Returns false when the deadline passes first.
bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, kDeadlineMs); }

// The window shows a reader's configuration: connected, the fields filled.
bool WaitForConfiguration(const CorvaneLxSetupDialog& d)
{
    // All three conditions are needed. After a reconnect the box may still be checked and the
    // fields filled from before; the dirty flag then tells the old report from the new one.
    return WaitFor([&d] {
        return Item<QCheckBox>(d, kIdConnected)->isChecked() && !Text(d, kIdRadioPowerEdit).isEmpty() &&
               !d.IsDirty();
    });
}

// Runs `handle` on the first widget of type T to show up modally or as popup.
template <typename T>
void WhenShown(std::function<void(T*)> handle)
{
    // Nothing owns the timer, so the callback deletes it, whether or not a widget was found.
    auto* timer = new QTimer;
    // Shared, because the callback is stored and goes on counting after this function has
    // returned.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, handle] {
        // An open menu is a popup and not a modal window, so both places are searched, the popup
        // first.
        T* widget = qobject_cast<T*>(QApplication::activePopupWidget());
        if (widget == nullptr) {
            widget = qobject_cast<T*>(QApplication::activeModalWidget());
        }
        // At 10 ms a try this gives up after about 5 seconds. The handler is then not run, and the
        // test fails on the values it should have collected.
        if (widget != nullptr || ++*tries > 500) {
            // Stopped before the handler runs, because the handler may open another window with
            // its own event loop, in which this timer would fire again. deleteLater is used since
            // the timer is in the middle of its own signal.
            timer->stop();
            timer->deleteLater();
            if (widget != nullptr) {
                handle(widget);
            }
        }
    });
    // Returns at once. Call it before the step that opens the menu or dialog, since that step
    // blocks until the widget is closed.
    timer->start(10);
}

}  // namespace

// Each slot is one test, run by Qt Test in the order of declaration. Each begins with its own port
// map, which is therefore destroyed last, after the readers that unregister from it. The trace
// capture comes next, so the window's first messages are already caught.
class MainDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { SetBeepHandler(&SilentBeep); }
    void cleanupTestCase() { SetBeepHandler(nullptr); }

    void startUpOpensTheFirstUsbSerialPort();
    void configurationGivesTheConnectedLook();
    void controlsSitWhereTheTemplatePutsThem();
    void groupBoxFramesHoldTheirControls();
    void textsStayOnOneLineInTheirPlaces();
    void editEnablesSetParametersWhichSendsTheExactFrame();
    void setParametersRefusesValuesThatDoNotFit();
    void setDefaultsSendsTheDefaultsFrame();
    void baudRateChangeWhileHeardIsPending();
    void baudRateChangeWhileSilentReopensThePort();
    void modeChangeAndCardReadsInBothModes();
    void portThatCannotBeOpened();
    void failedSwitchStopsPolling();
    void droppingThePortListDownKeepsTheSelection();
    void closedPortIsReopenedByTheTimer();
    void pauseAndClear();
    void outOfRangeValuesAndSpinsBeep();
    void aboutItemOpensTheAboutBox();
    void escapeEndsTheWindowEnterPressesGetParameters();
};

// Offers four ports and checks which one the window takes, then how the window looks before its
// first timer tick and what that tick sends.
void MainDialogTest::startUpOpensTheFirstUsbSerialPort()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    // COM3 has another name, COM150 differs in case alone, and COM210 has the right name but sorts
    // later. The reader is registered last, so the order of registration cannot be what selects
    // it.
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
    // The lower-case COM150 stands earlier in the list but is passed over: sorting ignores case,
    // matching the name does not.
    QCOMPARE(Combo(dialog, kIdPortList)->currentText(), kReaderPort);
    QVERIFY(trace.Contains("CorvaneLxSetupDialog::PopulatePortCombo() - opening comm port"));
    std::string openName;
    std::uint32_t openRate = 0;
    // Checked with no event loop run so far, so the port was opened by the constructor itself.
    QVERIFY(dialog.Session().IsSerialPortOpen("test", openName, openRate));
    QCOMPARE(QString::fromStdString(openName), kReaderPort);
    QCOMPARE(openRate, 57600u);
    QCOMPARE(dialog.Session().TransmitQueueLength(), std::size_t{1});  // Get Configuration, before any tick
    QVERIFY(dialog.IsTimerRunning());

    // The first look: caption, lists, and everything else disconnected.
    QCOMPARE(dialog.windowTitle(), QString("Corvane NX Reader Setup Version 1.01"));
    QCOMPARE(Entries(Combo(dialog, kIdBaudRateList)), QStringList({"57600", "38400", "19200", "14400", "9600"}));
    QCOMPARE(Combo(dialog, kIdBaudRateList)->currentText(), QString("57600"));
    QCOMPARE(Entries(Combo(dialog, kIdModeList)), QStringList({"ASCII", "HID"}));
    QCOMPARE(Combo(dialog, kIdModeList)->currentText(), QString("ASCII"));
    QVERIFY(!Item<QCheckBox>(dialog, kIdConnected)->isChecked());
    // Until a reader has been heard none of the buttons can be pressed, and the fields have
    // nothing confirmed in them.
    for (const int id : {kIdGetParameters, kIdSetParameters, kIdSetDefaults, kIdPause, kIdClear, kIdProgramReader}) {
        QVERIFY2(!Button(dialog, id)->isEnabled(), qPrintable(QString::number(id)));
    }
    // isHidden() is used because the window itself has not been shown: isVisible() would be false
    // for each control.
    QVERIFY(Button(dialog, kIdProgramReader)->isHidden());
    // The window starts out dirty and becomes clean with the first report, which is what
    // WaitForConfiguration waits for.
    QVERIFY(dialog.IsDirty());

    // The first tick writes the request; the reader answers it.
    const Bytes request = {0x10, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00};
    QVERIFY(WaitFor([&] { return Contains(reader.Simulator().ReceivedBytes(), request); }));
    QVERIFY(WaitForConfiguration(dialog));
    // The other two lines with "USB Serial Port" in their names got no bytes: the window does not
    // try ports to find the reader.
    QVERIFY(second.Received().empty());
    QVERIFY(lowerCase.Received().empty());
}

// Gives the reader settings of its own and checks that each of them reaches its field in the right
// form, and that the controls are enabled as they should be.
void MainDialogTest::configurationGivesTheConnectedLook()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    ReaderSimulatorOptions options;
    // Shown as "01.05", "0x00001234" and "02.03": the parts of a version are padded to two digits
    // and the checksum to eight.
    options.identity = {1, 5, 0x1234, 2, 3, false};
    options.configuration.radioPower = 20;
    options.configuration.timedInterval = 500;
    // Zero is a proper value here and must be shown as "0", not as an empty field.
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
        {kIdFirmwareVersion, "01.05"}, {kIdFirmwareCrc, "0x00001234"}, {kIdRfModuleVersion, "02.03"},
        {kIdRadioPowerEdit, "20"},     {kIdTimedIntervalEdit, "500"},  {kIdBufferPeriodEdit, "0"},
        {kIdPulseWidthEdit, "40"},     {kIdPulsePeriodEdit, "2000"},
    };
    for (const auto& field : fields) {
        QCOMPARE(Text(dialog, field.id), QString(field.text));
        QVERIFY(Edit(dialog, field.id)->isEnabled());
    }
    QCOMPARE(Combo(dialog, kIdModeList)->currentText(), QString("HID"));
    for (const int id : {kIdGetParameters, kIdSetDefaults, kIdPause, kIdClear}) {
        QVERIFY(Button(dialog, id)->isEnabled());
    }
    // Nothing has been edited, so there is nothing to send.
    QVERIFY(!Button(dialog, kIdSetParameters)->isEnabled());
    QVERIFY(!Button(dialog, kIdProgramReader)->isEnabled());  // only the dialog's own open enables it
    QVERIFY(Item<QPlainTextEdit>(dialog, kIdLog)->isEnabled());
    QVERIFY(trace.Contains("CorvaneLxSetupDialog::ClearDirty() - Clearing dirty flag"));
    QVERIFY(trace.Contains("CorvaneLxSetupDialog::SetConnectedStatus() - invoked."));

    // Every field in range is green, and its spin control is tied to it.
    for (const int id : {kIdRadioPowerEdit, kIdTimedIntervalEdit, kIdBufferPeriodEdit, kIdPulseWidthEdit,
                         kIdPulsePeriodEdit}) {
        // The colour is read from the palette entry that the field's background is drawn with.
        QCOMPARE(Edit(dialog, id)->palette().color(QPalette::Base).rgb(), RangedCEdit::kInRangeColour);
    }
    // The spin control knows the limits 2 and 25, the field it belongs to, and the position 20,
    // although nobody has clicked it: it follows the field.
    auto* spin = Item<SpinButtonCtrl>(dialog, kIdRadioPowerSpin);
    int lower = 0;
    int upper = 0;
    spin->GetRange32(lower, upper);
    QCOMPARE(lower, 2);
    QCOMPARE(upper, 25);
    QCOMPARE(spin->GetBuddy(), dialog.GetDlgItem(kIdRadioPowerEdit));
    QCOMPARE(spin->GetPos32(), 20);
}

// Compares a few places calculated by hand, then each control that has an id with the template,
// once at the normal size and once with the window enlarged.
void MainDialogTest::controlsSitWhereTheTemplatePutsThem()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    CorvaneLxSetupDialog dialog;
    const DialogTemplate& dialogTemplate = MainDialogTemplate();
    // The pixel values below hold for 96 dpi only, so this is checked first; at another resolution
    // this line fails and not a confusing place.
    QCOMPARE(LogicalDpi(&dialog), 96.0);
    const DialogBaseUnits units{6, 13}; // 8-point "MS Shell Dlg" at 96 dpi
    // 805 x 338 units: room on a 1366 x 768 screen for the title bar and a panel.
    QCOMPARE(dialog.size(), QSize(1208, 549));
    // A few places worked out by hand: x * 6 / 4 and y * 13 / 8, halves rounded up.
    const struct {
        int id;
        QRect pixels;
    } places[] = {
        {kIdPortList, QRect(122, 215, 348, 0)}, // 81,132 232 wide; its height is the closed list's
        {kIdLog, QRect(770, 34, 422, 437)}, // 513,21 281x269
        {kIdClear, QRect(1023, 486, 75, 37)}, // 682,299 50x23
        {kIdGetParameters, QRect(33, 366, 146, 62)}, // 22,225 97x38
    };
    for (const auto& place : places) {
        const QRect geometry = dialog.GetDlgItem(place.id)->geometry();
        QCOMPARE(geometry.topLeft(), place.pixels.topLeft());
        QCOMPARE(geometry.width(), place.pixels.width());
        if (place.pixels.height() != 0) {
            QCOMPARE(geometry.height(), place.pixels.height());
        }
    }
    auto checkPlaces = [&] {
        for (const DialogControl& control : dialogTemplate.controls) {
            // Controls with the id -1 share it, so they cannot be looked up by number.
            if (control.id == -1) {
                continue;
            }
            QWidget* widget = dialog.GetDlgItem(control.id);
            QVERIFY2(widget != nullptr, qPrintable(QString::number(control.id)));
            const QRect expected = MapDialogRect(control.rect, units);
            QCOMPARE(widget->pos(), expected.topLeft());
            QCOMPARE(widget->width(), expected.width());
            // For a drop-down list the template gives a height that is not the closed control's,
            // so just its place and width are compared.
            if (control.kind != ControlKind::DropDownList) {
                QCOMPARE(widget->height(), expected.height());
            }
        }
    };
    checkPlaces();
    dialog.show();
    // A larger window must leave the controls where they are: nothing stretches or moves along
    // with the edge.
    dialog.resize(dialog.width() + 300, dialog.height() + 150);
    checkPlaces();
    // The dialog font: a 16-pixel cell of the desktop's sans font.
    QVERIFY(QFontMetrics(dialog.GetDlgItem(kIdPause)->font()).height() <= 16);
    QCOMPARE(dialog.GetDlgItem(kIdPause)->font().family(), MapFontFace("MS Shell Dlg"));
}

// The inner rectangle of a group box's frame as it is painted, in the box's coordinates: inside the lines met
// when going in from each edge of its picture (from the top at its right end, away from the title). Also gives
// the row of the frame's top line and the rows of the title's letters.
struct PaintedFrame {
    // In the box's own coordinates; a caller has to move it by the box's position before comparing
    // it with other controls.
    QRect inner;
    // These stay at -1 when nothing was found, so the test asks for titleTop >= 0 before it uses
    // the title's rows.
    int topLine = -1;
    int titleTop = -1;
    int titleBottom = -1;
};

// Finds the lines by walking over pixels, because the style decides where they are painted and the
// widget's geometry does not tell.
PaintedFrame PaintFrame(QWidget* group)
{
    // The controls on a box are its siblings and not its children, so the picture holds the box
    // alone.
    const QImage image = group->grab().toImage();
    const int width = image.width();
    const int height = image.height();
    // The centre of the box serves as the background colour, and any pixel of another colour
    // counts as ink.
    const QRgb inside = image.pixel(width / 2, height / 2);
    auto ink = [&](int x, int y) { return image.pixel(x, y) != inside; };
    PaintedFrame frame;
    int y = 0;
    // Goes down a column near the right edge, past the end of the title and 6 pixels in, to stay
    // clear of the corner.
    while (y < height && !ink(width - 6, y)) {
        ++y;
    }
    frame.topLine = y;
    // Goes on through the thickness of the line. With ink in rows 6 and 7, topLine is 6 and the
    // inside starts at row 8.
    while (y < height && ink(width - 6, y)) {
        ++y;
    }
    const int top = y;
    int x = 0;
    // The same two steps from the left at half height: up to the line, then through it. The bounds
    // end the walk at the edge of the picture if there is no line.
    while (x < width && !ink(x, height / 2)) {
        ++x;
    }
    while (x < width && ink(x, height / 2)) {
        ++x;
    }
    const int left = x;
    // From the right edge inwards, so x ends on the last clean column before the line.
    x = width - 1;
    while (x >= 0 && !ink(x, height / 2)) {
        --x;
    }
    while (x >= 0 && ink(x, height / 2)) {
        --x;
    }
    const int right = x;
    // From the bottom edge upwards, in the middle column.
    y = height - 1;
    while (y >= 0 && !ink(width / 2, y)) {
        --y;
    }
    while (y >= 0 && ink(width / 2, y)) {
        --y;
    }
    // A QRect made from two points includes both, and all four values are the first clean pixels
    // inside the lines.
    frame.inner = QRect(QPoint(left, top), QPoint(right, y));
    // The title's letters: dark pixels in the top rows of the box's left half.
    for (int row = 0; row < std::min(height, 2 * QFontMetrics(group->font()).height()); ++row) {
        for (int column = 0; column < width / 2; ++column) {
            // Only pixels darker than 110 count as letters, so a paler frame line is not taken for
            // part of the title.
            if (qGray(image.pixel(column, row)) < 110) {
                // The first row with a dark pixel sets the top and keeps it; each later one moves
                // the bottom down.
                frame.titleTop = frame.titleTop < 0 ? row : frame.titleTop;
                frame.titleBottom = row;
                // One dark pixel is enough to count the row.
                break;
            }
        }
    }
    return frame;
}

// Each group box's frame runs its top line through the middle of its title, and every control placed on the
// box (nested boxes too) lies inside the frame's lines.
void MainDialogTest::groupBoxFramesHoldTheirControls()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    CorvaneLxSetupDialog dialog;
    dialog.show();
    // The boxes have to be laid out and painted before their pictures mean anything.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Nested boxes are direct children of the window as well, so this finds all of them. The count
    // below keeps the loop from passing because it found too few.
    const QList<QGroupBox*> groups = dialog.findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly);
    QCOMPARE(groups.size(), 8);
    for (QGroupBox* group : groups) {
        const PaintedFrame frame = PaintFrame(group);
        const QString name = group->title();
        QVERIFY2(frame.titleTop >= 0, qPrintable(name));
        // Strictly between: with title rows 3 to 12 a line at row 7 passes, while one at row 3 or
        // row 12 fails.
        QVERIFY2(frame.titleTop < frame.topLine && frame.topLine < frame.titleBottom,
            qPrintable(QString("%1: line at %2, title %3..%4")
                           .arg(name)
                           .arg(frame.topLine)
                           .arg(frame.titleTop)
                           .arg(frame.titleBottom)));
        // Moves the frame into the window's coordinates, in which the geometry of the controls is
        // given.
        const QRect inner = frame.inner.translated(group->pos());
        int held = 0;
        for (QWidget* control : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const QRect place = control->geometry();
            if (control == group || !place.intersects(group->geometry()) || place.contains(group->geometry())) {
                continue; // the box itself, a control elsewhere, or a box around this one
            }
            ++held;
            QVERIFY2(inner.contains(place),
                qPrintable(
                    QString("%1 crosses the frame of \"%2\"").arg(control->metaObject()->className()).arg(name)));
        }
        // A box for which no control was counted would pass without having checked anything, so at
        // least one is required.
        QVERIFY2(held > 0, qPrintable(name));
    }
}

// A text with room for one line is shown on one line, whole.
void MainDialogTest::textsStayOnOneLineInTheirPlaces()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    CorvaneLxSetupDialog dialog;
    int texts = 0;
    for (QLabel* label : dialog.findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (label->text().isEmpty()) {
            continue; // the picture
        }
        ++texts;
        // With wrapping on, a text that is too long would go to a second line, and the width check
        // below would not describe what is seen.
        QVERIFY2(!label->wordWrap(), qPrintable(label->text()));
        QVERIFY2(
            QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->width(), qPrintable(label->text()));
        // The label must also be as high as one line of its font, or the letters would be cut off.
        QVERIFY2(label->height() >= QFontMetrics(label->font()).height(), qPrintable(label->text()));
    }
    // Shows that the loop saw all the labels and that none with a text was skipped.
    QCOMPARE(texts, 16); // the template's labels
}

// Follows one edit all the way: typed in the field, sent as a frame, taken by the reader and shown
// again after its report.
void MainDialogTest::editEnablesSetParametersWhichSendsTheExactFrame()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    RegisteredReader reader;
    QVERIFY(reader.Started());
    CorvaneLxSetupDialog dialog;
    dialog.show();
    QVERIFY(WaitForConfiguration(dialog));
    // Drops the request sent at start-up, so the next frame received is the one from Set
    // Parameters.
    reader.Simulator().ClearReceivedBytes();

    Type(Edit(dialog, kIdRadioPowerEdit), "18");
    QVERIFY(Button(dialog, kIdSetParameters)->isEnabled());
    QVERIFY(dialog.IsDirty());
    QTest::mouseClick(Button(dialog, kIdSetParameters), Qt::LeftButton);
    // Disabled straight away by the click, so a second click cannot send the same settings again.
    QVERIFY(!Button(dialog, kIdSetParameters)->isEnabled());

    // Just the second value, the radio power, is new. 250, 80, 1600, 2 and 57600 are what the
    // reader had reported, since the frame carries the full set of parameters each time.
    const SetConfigurationMessage expected(250, 18, 1, 80, 1600, 2, 57600, 1);
    QVERIFY(WaitFor([&] { return !reader.Simulator().ReceivedBytes().empty(); }));
    // Bytes may come in pieces, and Frames counts complete frames only, so this waits until the
    // whole frame is there.
    QVERIFY(WaitFor([&] { return Frames(reader.Simulator().ReceivedBytes()).size() == 1; }));
    QCOMPARE(Frames(reader.Simulator().ReceivedBytes()).front(), WireBytes(expected));
    QVERIFY(WaitFor([&] { return reader.Simulator().Configuration().radioPower == 18; }));
    QVERIFY(dialog.IsDirty());  // clean again only when the reader reports

    // The request goes out after the settings, so the report holds the new value; it clears the
    // dirty flag and fills the field with what the reader really has.
    QTest::mouseClick(Button(dialog, kIdGetParameters), Qt::LeftButton);
    QVERIFY(WaitFor([&] { return !dialog.IsDirty(); }));
    QCOMPARE(Text(dialog, kIdRadioPowerEdit), QString("18"));
}

// Each case types one field over valid values, presses "Set Parameters"
// and then "Get Parameters"; the Get Configuration frame marks the end of
// what the first press sent.
void MainDialogTest::setParametersRefusesValuesThatDoNotFit()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    RegisteredReader reader;
    QVERIFY(reader.Started());
    CorvaneLxSetupDialog dialog;
    dialog.show();
    QVERIFY(WaitForConfiguration(dialog));

    // A value is refused when it is empty, zero (except for the buffer period) or too wide for its
    // place in the frame: one byte for power, buffer period and pulse width, two for the others.
    // 300 - 256 = 44 would fit and be wrong. The limits shown by the field's colour do not decide:
    // 30 is sent.
    const struct {
        int id;
        const char* typed;
        bool sent;
    } cases[] = {
        {kIdPulseWidthEdit, "300", false},      // would have gone out as 44
        {kIdRadioPowerEdit, "256", false},      // would have gone out as 0
        {kIdBufferPeriodEdit, "256", false},    // would have gone out as 0, which is allowed
        {kIdTimedIntervalEdit, "65536", false},
        {kIdPulsePeriodEdit, "70000", false},
        {kIdRadioPowerEdit, "0", false},
        {kIdTimedIntervalEdit, "", false},
        {kIdBufferPeriodEdit, "0", true},       // 0 is a valid buffer period
        {kIdRadioPowerEdit, "30", true},        // fits its width: sent as typed though out of range
        {kIdPulsePeriodEdit, "65535", true},
        {kIdPulseWidthEdit, "255", true},
    };
    // Sent by the second press in each case. Frames arrive in the order they were sent, so once
    // this one is there, anything the first press sent is there too.
    const Bytes marker = WireBytes(GetConfigurationMessage());
    for (const auto& c : cases) {
        const QString label = QString("%1=%2").arg(c.id).arg(c.typed);
        // Valid values everywhere, then the case's own.
        const std::pair<int, const char*> valid[] = {{kIdRadioPowerEdit, "20"}, {kIdTimedIntervalEdit, "500"},
                                                     {kIdBufferPeriodEdit, "3"}, {kIdPulseWidthEdit, "40"},
                                                     {kIdPulsePeriodEdit, "2000"}};
        for (const auto& [id, text] : valid) {
            // Sets all five fields each time, because the report at the end of the last case has
            // filled them with the reader's values.
            Edit(dialog, id)->setText(text);
        }
        // Typed last, so the case's own field is the one that differs from the valid set.
        Type(Edit(dialog, c.id), c.typed);
        // Cleared after the typing and just before the presses, so bytes and trace belong to this
        // case alone.
        reader.Simulator().ClearReceivedBytes();
        trace.Clear();
        QVERIFY2(Button(dialog, kIdSetParameters)->isEnabled(), qPrintable(label));
        QTest::mouseClick(Button(dialog, kIdSetParameters), Qt::LeftButton);
        QTest::mouseClick(Button(dialog, kIdGetParameters), Qt::LeftButton);
        QVERIFY2(WaitFor([&] { return Contains(reader.Simulator().ReceivedBytes(), marker); }), qPrintable(label));
        const std::vector<Bytes> frames = Frames(reader.Simulator().ReceivedBytes());
        QCOMPARE(frames.back(), marker);
        // Two frames when the settings were sent, the marker alone when they were refused.
        QCOMPARE(frames.size(), std::size_t{c.sent ? 2u : 1u});
        QCOMPARE(trace.Contains("Invalid parameter."), !c.sent);
        if (c.sent) {
            // The casts lose nothing here, as the cases marked as sent fit their widths.
            const std::uint32_t value = static_cast<std::uint32_t>(QString(c.typed).toUInt());
            ReaderConfiguration expected;
            expected.radioPower = 20;
            expected.timedInterval = 500;
            expected.bufferPeriod = 3;
            expected.pulseWidth = 40;
            expected.pulsePeriod = 2000;
            switch (c.id) {
            case kIdRadioPowerEdit: expected.radioPower = static_cast<std::uint8_t>(value); break;
            case kIdBufferPeriodEdit: expected.bufferPeriod = static_cast<std::uint8_t>(value); break;
            case kIdPulseWidthEdit: expected.pulseWidth = static_cast<std::uint8_t>(value); break;
            case kIdPulsePeriodEdit: expected.pulsePeriod = static_cast<std::uint16_t>(value); break;
            // No case with a timed interval is sent, so that field needs no branch.
            default: break;
            }
            const SetConfigurationMessage message(expected.timedInterval, expected.radioPower, 1,
                                                  expected.pulseWidth, expected.pulsePeriod, expected.bufferPeriod,
                                                  57600, 1);
            QCOMPARE(frames.front(), WireBytes(message));
        }
        // The report must have come before the next case starts; arriving later, it would
        // overwrite the values that case has just put in the fields.
        QVERIFY2(WaitFor([&] { return !dialog.IsDirty(); }), qPrintable(label));  // the answer is shown
    }
}

// Set Defaults sends a fixed frame without looking at the fields; the test compares it byte for
// byte, with the checksum written to the trace.
void MainDialogTest::setDefaultsSendsTheDefaultsFrame()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    ReaderSimulatorOptions options;
    // Differs from the 25 that the defaults bring, so the change in the reader at the end can be
    // seen.
    options.configuration.radioPower = 7;
    RegisteredReader reader(options);
    QVERIFY(reader.Started());
    CorvaneLxSetupDialog dialog;
    dialog.show();
    QVERIFY(WaitForConfiguration(dialog));
    reader.Simulator().ClearReceivedBytes();
    trace.Clear();

    QTest::mouseClick(Button(dialog, kIdSetDefaults), Qt::LeftButton);
    // The length bytes 0x00 0x0B announce 11 data bytes after the 8 of the header, 19 in all; the
    // trace names the same 11 bytes.
    const Bytes defaults = {0x10, 0x02, 0x00, 0x0B, 0x01, 0x01, 0x74, 0xB5, 0x19, 0x01,
                            0x00, 0xFA, 0x50, 0x06, 0x40, 0x02, 0x02, 0x40, 0x01};
    // Waits for at least this many bytes and then compares all of them, so a byte too many fails
    // as well.
    QVERIFY(WaitFor([&] { return reader.Simulator().ReceivedBytes().size() >= defaults.size(); }));
    QCOMPARE(reader.Simulator().ReceivedBytes(), defaults);
    // One press writes this line twice.
    QCOMPARE(CountTrace(trace, "Set Default Parameters CRC should be:0x74B5 on 11 bytes."), 2);
    QVERIFY(trace.Contains("0x19 0x01 0x00 0xFA 0x50 0x06 0x40 0x02 0x02 0x40 0x01"));
    // The fields wait for the reader's next report.
    QCOMPARE(Text(dialog, kIdRadioPowerEdit), QString("7"));
    QVERIFY(dialog.IsDirty());
    QVERIFY(WaitFor([&] { return reader.Simulator().Configuration().radioPower == 25; }));
}

// While the reader is heard, a new speed in the list is just an edit. The port has to stay at the
// old speed, or the frame that tells the reader about the new one would not get through.
void MainDialogTest::baudRateChangeWhileHeardIsPending()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    RegisteredReader reader;
    QVERIFY(reader.Started());
    CorvaneLxSetupDialog dialog;
    dialog.show();
    QVERIFY(WaitForConfiguration(dialog));
    reader.Simulator().ClearReceivedBytes();

    Choose(Combo(dialog, kIdBaudRateList), "38400");
    QVERIFY(Button(dialog, kIdSetParameters)->isEnabled());
    QVERIFY(dialog.IsDirty());
    QVERIFY(Item<QCheckBox>(dialog, kIdConnected)->isChecked());
    std::string name;
    std::uint32_t rate = 0;
    // The port is still open at the old speed right after the choice.
    QVERIFY(dialog.Session().IsSerialPortOpen("test", name, rate));
    QCOMPARE(rate, 57600u);
    QVERIFY(!trace.Contains("Not connected, opening port"));

    // The rate goes to the reader with the parameters, and the port follows.
    QTest::mouseClick(Button(dialog, kIdSetParameters), Qt::LeftButton);
    // The reader changes first, after taking the frame; the window's port is expected to follow,
    // and both are waited for.
    QVERIFY(WaitFor([&] { return reader.Simulator().LineSpeed() == 38400; }));
    QVERIFY(WaitFor([&] { return dialog.Session().Port().GetBaudRate() == 38400; }));
    // Compared with the reader's own settings, the speed is the single value that differs.
    QCOMPARE(Frames(reader.Simulator().ReceivedBytes()).front(),
             WireBytes(SetConfigurationMessage(250, 25, 1, 80, 1600, 2, 38400, 1)));
    // An answer now proves that both ends understand each other at 38400.
    QTest::mouseClick(Button(dialog, kIdGetParameters), Qt::LeftButton);
    QVERIFY(WaitFor([&] { return !dialog.IsDirty(); }));
}

// With no reader heard there is nobody to tell about the new speed, so the window opens the port
// again at once instead of waiting for Set Parameters.
void MainDialogTest::baudRateChangeWhileSilentReopensThePort()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    RegisteredLine line(kReaderCom, "USB Serial Port");
    QVERIFY(line.Started());
    CorvaneLxSetupDialog dialog;
    dialog.show();
    const Bytes request = WireBytes(GetConfigurationMessage());
    // Equality, not a search: exactly one request has been written to the line so far.
    QVERIFY(WaitFor([&] { return line.Received() == request; }));
    QCOMPARE(line.Pty().HostBaudRate(), 57600u);

    Choose(Combo(dialog, kIdBaudRateList), "38400");
    // Checked without a wait, because the port is opened again within the handler of the choice.
    QVERIFY(trace.Contains("OnSelchangeBaudRateCombo()- Not connected, opening port USB Serial Port (COM200) @ 38400."));
    QCOMPARE(line.Pty().HostBaudRate(), 38400u);
    QVERIFY(dialog.IsTimerRunning());
    // The choice has been carried out already, so it leaves nothing to be sent.
    QVERIFY(!Button(dialog, kIdSetParameters)->isEnabled());
    QVERIFY(!Item<QCheckBox>(dialog, kIdConnected)->isChecked());
    // The re-opened port asks again, at the new rate.
    QVERIFY(WaitFor([&] { return Frames(line.Received()).size() == 2; }));
    QCOMPARE(Frames(line.Received()).back(), request);
}

// Reads the same card in both modes. The ids differ in form and length, but both must decode to
// the same facility code and tag.
void MainDialogTest::modeChangeAndCardReadsInBothModes()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    RegisteredReader reader;
    QVERIFY(reader.Started());
    CorvaneLxSetupDialog dialog;
    dialog.show();
    QVERIFY(WaitForConfiguration(dialog));

    reader.Simulator().QueueCardRead(123, 45678);
    QVERIFY(WaitFor([&] { return LogLines(dialog).size() == 1; }));
    const QString asciiLine = "1ABDD9374000000000000000 | Facility Code: 123 Tag ID: 45678";
    QCOMPARE(LogLines(dialog), QStringList({asciiLine}));

    // Choosing a mode is noted in the trace and enables the button; the reader keeps its mode
    // until Set Parameters is pressed.
    Choose(Combo(dialog, kIdModeList), "HID");
    QVERIFY(trace.Contains("Changing serialMode to HID."));
    QVERIFY(Button(dialog, kIdSetParameters)->isEnabled());
    QTest::mouseClick(Button(dialog, kIdSetParameters), Qt::LeftButton);
    // The next card is queued only once the reader has changed over, or it would still be reported
    // in the old form.
    QVERIFY(WaitFor([&] { return reader.Simulator().SerialMode() == 2; }));

    reader.Simulator().QueueCardRead(123, 45678);
    QVERIFY(WaitFor([&] { return LogLines(dialog).size() == 2; }));
    const QString hidLine = "010006F764DD3F | Facility Code: 123 Tag ID: 45678";
    QCOMPARE(LogLines(dialog), QStringList({asciiLine, hidLine}));
    // Without a pause, pane and log text hold the same lines.
    QCOMPARE(PaneLines(dialog), LogLines(dialog));

    // Here the trace alone is checked, as the change is not sent.
    Choose(Combo(dialog, kIdModeList), "ASCII");
    QVERIFY(trace.Contains("Changing serialMode to ASCII."));
}

// The port is taken when the window starts. The window must stay quiet about it: no timer, no
// retries, and a fresh attempt only when the user picks the port.
void MainDialogTest::portThatCannotBeOpened()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    RegisteredReader reader;
    QVERIFY(reader.Started());
    // Someone else holds the port.
    auto holder = std::make_unique<SerialPort>();
    std::uint32_t error = 0;
    // Keeps the port open from here, so the window's own attempt to open it fails.
    QVERIFY(holder->Open("test", kReaderPort.toStdString(), 57600, 8, kOneStopBit, kParityNone, false, error));

    CorvaneLxSetupDialog dialog;
    dialog.show();
    QCOMPARE(Combo(dialog, kIdPortList)->currentText(), kReaderPort);  // still selected
    QVERIFY(!dialog.Session().IsPortOpen());
    // A failed start does not start the timer, and it is the timer that would try again.
    QVERIFY(!dialog.IsTimerRunning());
    // Gives a timer that runs by mistake the time to tick and leave its message in the trace.
    QTest::qWait(300);
    QVERIFY(!trace.Contains("Attempting to re-open serial port."));
    QVERIFY(!Item<QCheckBox>(dialog, kIdConnected)->isChecked());

    // Free again, it stays closed until the user picks it; then it opens and
    // the configuration is asked for twice.
    holder.reset();
    QTest::qWait(200);
    QVERIFY(!dialog.Session().IsPortOpen());
    // The entry is the current one already, so the index does not change; it is the activated
    // signal sent by Choose that makes the window open the port.
    Choose(Combo(dialog, kIdPortList), kReaderPort);
    QVERIFY(dialog.Session().IsPortOpen());
    QCOMPARE(dialog.Session().TransmitQueueLength(), std::size_t{2});
    QVERIFY(Button(dialog, kIdProgramReader)->isEnabled());
    // Enabled and hidden at the same time: opening the port enables the button, while showing it
    // was not asked for when the window was made.
    QVERIFY(Button(dialog, kIdProgramReader)->isHidden());
    QVERIFY(WaitForConfiguration(dialog));
    // Its command runs the re-program dialog modally with the session suspended.
    QString modalTitle;
    bool suspendedMeanwhile = false;
    // Set up before the click, because click() does not return until the dialog is closed; this
    // runs inside the dialog's event loop, where the suspended session can be seen.
    QTimer::singleShot(200, [&] {
        // If no dialog is up, the title stays empty and the comparison below fails.
        if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != &dialog) {
            modalTitle = modal->windowTitle();
            suspendedMeanwhile = dialog.Session().IsSuspended();
            // Ends the dialog, which lets click() return. The cast holds because the modal window
            // is the re-program dialog, a QDialog.
            static_cast<QDialog*>(modal)->reject();
        }
    });
    // click() works on an enabled button even when it is hidden; a simulated mouse click would
    // need it on the screen.
    Button(dialog, kIdProgramReader)->click();
    // The caption ends in a space, which belongs to the expected text.
    QCOMPARE(modalTitle, QStringLiteral("Re-program Corvane LX "));
    QVERIFY(suspendedMeanwhile);
    QVERIFY(!dialog.Session().IsSuspended());
}

// Changing to a port that cannot be opened leaves the window without a port. It neither goes back
// to the old one nor tries the new one again by itself.
void MainDialogTest::failedSwitchStopsPolling()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    RegisteredReader reader;
    RegisteredLine busy(201, "USB Serial Port");
    QVERIFY(reader.Started() && busy.Started());
    SerialPort holder;
    std::uint32_t error = 0;
    // Occupies the second port before the window is built, so the first port opens normally and
    // the change to COM201 fails.
    QVERIFY(holder.Open("test", "USB Serial Port (COM201)", 57600, 8, kOneStopBit, kParityNone, false, error));
    CorvaneLxSetupDialog dialog;
    dialog.show();
    QVERIFY(WaitForConfiguration(dialog));

    Choose(Combo(dialog, kIdPortList), "USB Serial Port (COM201)");
    // The expected text stops after the last "reason: ", because the words that follow come from
    // the system.
    QVERIFY(trace.Contains("CorvaneLxSetupDialog::OnSelchangeCommPortCombo() - Failed to open serial port: USB "
                           "Serial Port (COM201), reason:Unable to open: USB Serial Port (COM201), reason: "));
    // The first port was given up for the change, so now neither of the two is open.
    QVERIFY(!dialog.Session().IsPortOpen());
    QVERIFY(!dialog.IsTimerRunning());
    QVERIFY(!Item<QCheckBox>(dialog, kIdConnected)->isChecked());
    QTest::qWait(300);
    QVERIFY(!trace.Contains("Attempting to re-open serial port."));

    // The failure is not final: a new choice opens the port and starts the polling again.
    Choose(Combo(dialog, kIdPortList), kReaderPort);
    QVERIFY(WaitForConfiguration(dialog));
}

// Opening the list makes the window read the ports again. The test adds one port and takes another
// away, and looks at what happens to the selection and to the open port.
void MainDialogTest::droppingThePortListDownKeepsTheSelection()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    auto reader = std::make_unique<RegisteredReader>();
    QVERIFY(reader->Started());
    CorvaneLxSetupDialog dialog;
    dialog.show();
    QVERIFY(WaitForConfiguration(dialog));
    auto* ports = Combo(dialog, kIdPortList);

    RegisteredLine added(250, "Virtual Serial Port");
    QVERIFY(added.Started());
    // The window refreshes its entries when the list is shown; it is closed at once, since no
    // entry is to be picked.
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
    // No other entry is selected in its place, which would otherwise look like a port the user had
    // chosen.
    QCOMPARE(ports->currentIndex(), -1);
    QVERIFY(dialog.Session().IsPortOpen());
    // Closes the port behind the window's back, so the timer finds it closed on its next tick.
    dialog.Session().Port().Close();
    // Three attempts show that the timer keeps going. With no entry selected it has no name to
    // open, so none of them can succeed.
    QVERIFY(WaitFor([&] { return CountTrace(trace, "Attempting to re-open serial port.") >= 3; }));
    QVERIFY(!dialog.Session().IsPortOpen());
    QVERIFY(!trace.Contains("CorvaneLxSetupDialog::OnTimer() - Serial Port:"));
}

// A port lost while the window runs is opened again by the timer, in contrast to a port that
// failed at start-up or on a change.
void MainDialogTest::closedPortIsReopenedByTheTimer()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    RegisteredReader reader;
    QVERIFY(reader.Started());
    CorvaneLxSetupDialog dialog;
    dialog.show();
    QVERIFY(WaitForConfiguration(dialog));
    // Emptied so that the attempts and requests found below come from the reopening and not from
    // the start.
    trace.Clear();
    reader.Simulator().ClearReceivedBytes();

    // The port closes under the timer and cannot be opened at first.
    dialog.Session().Port().Close();
    SerialPort holder;
    std::uint32_t error = 0;
    QVERIFY(holder.Open("test", kReaderPort.toStdString(), 57600, 8, kOneStopBit, kParityNone, false, error));
    // Several ticks have to fail first, which shows that one failure does not end the attempts.
    QVERIFY(WaitFor([&] { return CountTrace(trace, "CorvaneLxSetupDialog::OnTimer() - Attempting to re-open serial port.") >= 3; }));
    QVERIFY(!dialog.Session().IsPortOpen());
    QVERIFY(Item<QCheckBox>(dialog, kIdConnected)->isChecked());  // the look stays as it was

    holder.Close();
    // With the holder gone, a later tick can open the port; the user has to do nothing.
    QVERIFY(WaitFor([&] { return dialog.Session().IsPortOpen(); }));
    QVERIFY(trace.Contains("CorvaneLxSetupDialog::OnTimer() - Serial Port:USB Serial Port (COM200) is open @ 57600."));
    // Dirty again, although the old values are still in the fields: the wait for the configuration
    // below therefore waits for a new report.
    QVERIFY(trace.Contains("CorvaneLxSetupDialog::SetDirty() - Setting dirty flag"));
    // The session's open asks for the configuration again, and the answer is shown.
    QVERIFY(WaitFor([&] { return Contains(reader.Simulator().ReceivedBytes(), WireBytes(GetConfigurationMessage())); }));
    QVERIFY(WaitForConfiguration(dialog));
    const int attempts = CountTrace(trace, "Attempting to re-open serial port.");
    // Long enough for further ticks; the count must not go up once the port is open.
    QTest::qWait(200);
    QCOMPARE(CountTrace(trace, "Attempting to re-open serial port."), attempts);
}

// Part of the log pane's table: each step, then what logText, the pane and
// the pause state hold.
void MainDialogTest::pauseAndClear()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    RegisteredReader reader;
    QVERIFY(reader.Started());
    CorvaneLxSetupDialog dialog;
    dialog.show();
    QVERIFY(WaitForConfiguration(dialog));
    auto* pane = Item<QPlainTextEdit>(dialog, kIdLog);

    // Built by the reader code instead of written out, then used both as the read to show and as
    // the start of the expected line.
    const std::string a = BuildAsciiReaderId(1, 1, 0, 1).View().data();
    const QString lineA = QString::fromStdString(a) + " | Facility Code: 1 Tag ID: 1";
    const QString lineB = "0123";  // a HID reader id that does not decode: shown alone
    const QString lineC = "01000400000106 | Facility Code: 0 Tag ID: 0";
    enum class Step { CardA, CardB, CardC, Pause, Clear, Typing, Invalid };
    // Each row gives the step and what must hold after it. Reads made during a pause go to the
    // text alone and reach the pane when the pause ends. Text typed into the pane is not part of
    // the log: after "typed" the next card brings the pane back to the log's lines. Clear empties
    // both and leaves the pause as it is.
    const struct {
        Step step;
        QStringList text;
        QStringList pane;
        bool paused;
    } steps[] = {
        {Step::CardA, {lineA}, {lineA}, false},
        {Step::CardB, {lineA, lineB}, {lineA, lineB}, false},
        {Step::Pause, {lineA, lineB}, {lineA, lineB}, true},
        {Step::CardC, {lineA, lineB, lineC}, {lineA, lineB}, true},
        {Step::CardA, {lineA, lineB, lineC, lineA}, {lineA, lineB}, true},
        {Step::Pause, {lineA, lineB, lineC, lineA}, {lineA, lineB, lineC, lineA}, false},
        {Step::Typing, {lineA, lineB, lineC, lineA}, {lineA, lineB, lineC, lineA + "typed"}, false},
        {Step::CardB, {lineA, lineB, lineC, lineA, lineB}, {lineA, lineB, lineC, lineA, lineB}, false},
        {Step::Invalid, {lineA, lineB, lineC, lineA, lineB}, {lineA, lineB, lineC, lineA, lineB}, false},
        {Step::Pause, {lineA, lineB, lineC, lineA, lineB}, {lineA, lineB, lineC, lineA, lineB}, true},
        {Step::Clear, {}, {}, true},
        {Step::CardC, {lineC}, {}, true},
        {Step::Pause, {lineC}, {lineC}, false},
        {Step::Typing, {lineC}, {lineC + "typed"}, false},
        {Step::Clear, {}, {}, false},
        {Step::CardA, {lineA}, {lineA}, false},
    };
    int index = 0;
    for (const auto& s : steps) {
        switch (s.step) {
        // The reads are handed to the window directly, so no polling is involved and each step can
        // be checked without a wait.
        case Step::CardA: dialog.ShowCardRead(a); break;
        case Step::CardB: dialog.ShowCardRead("0123"); break;
        case Step::CardC: dialog.ShowCardRead("01000400000106"); break;
        case Step::Pause: QTest::mouseClick(Button(dialog, kIdPause), Qt::LeftButton); break;
        case Step::Clear: QTest::mouseClick(Button(dialog, kIdClear), Qt::LeftButton); break;
        case Step::Typing:
            // Puts the caret behind the last line, so the typed letters are added to that line.
            pane->moveCursor(QTextCursor::End);
            QTest::keyClicks(pane, "typed");
            break;
        case Step::Invalid: dialog.ShowCardRead("X12"); break;
        }
        // Numbered from 0, in the order of the table, so a failure can be traced to its row.
        const QString where = QString("step %1").arg(index++);
        QVERIFY2(LogLines(dialog) == s.text, qPrintable(where));
        QVERIFY2(PaneLines(dialog) == s.pane, qPrintable(where));
        QVERIFY2(dialog.IsLogPaused() == s.paused, qPrintable(where));
        // Left out while paused, as the pane is not updated then, and after typing, which moves
        // the caret itself. The document counts one closing character more than can be typed,
        // hence the - 1.
        if (!s.paused && s.step != Step::Typing) {
            // Scrolled to the end, with the caret after the last line.
            QCOMPARE(pane->textCursor().position(), pane->document()->characterCount() - 1);
            QVERIFY(!pane->textCursor().hasSelection());
        }
    }
    // Four presses have ended the last pause, so the caption is back at, or has stayed at,
    // "Pause".
    QCOMPARE(Button(dialog, kIdPause)->text(), QString("Pause"));
    QVERIFY(trace.Contains("Received invalid Reader Id."));
    // The separator stands between lines, so the first line after a Clear has none in front of it.
    QVERIFY(!dialog.LogText().startsWith("\r\n"));
}

// Goes through the ways a value can leave its range: reported by the reader, stepped by a spin
// control and typed by hand.
void MainDialogTest::outOfRangeValuesAndSpinsBeep()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    ReaderSimulatorOptions options;
    // Above the upper limit of 25, so the window cannot show it as reported.
    options.configuration.radioPower = 30;
    RegisteredReader reader(options);
    QVERIFY(reader.Started());
    // The count runs on for the whole program, so the test compares against its value before the
    // window was made.
    const std::uint64_t before = BeepCount();
    CorvaneLxSetupDialog dialog;
    dialog.show();
    QVERIFY(WaitForConfiguration(dialog));
    // Shown as the nearest limit with one beep; the panel is clean.
    QCOMPARE(Text(dialog, kIdRadioPowerEdit), QString("25"));
    QCOMPARE(BeepCount() - before, 1u);
    // Moving the value to the limit is not an edit by the user, so there is nothing to send.
    QVERIFY(!Button(dialog, kIdSetParameters)->isEnabled());

    // One step up at the limit: the field stays, one more beep, and the panel is dirty.
    auto* spin = Item<SpinButtonCtrl>(dialog, kIdRadioPowerSpin);
    // A click near the top edge steps up; one near the bottom edge, as used further down, steps
    // down.
    QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(spin->width() / 2, 2));
    QCOMPARE(Text(dialog, kIdRadioPowerEdit), QString("25"));
    QCOMPARE(BeepCount() - before, 2u);
    // The trace names the value that was asked for, 26, although the field stays at 25.
    QVERIFY(trace.Contains("Changing Radio Power from 25 to 26 dBm."));
    // The refused step still counts as a change, so the panel becomes dirty with the same number
    // in the field.
    QVERIFY(Button(dialog, kIdSetParameters)->isEnabled());
    QVERIFY(dialog.IsDirty());

    // One step down on the timed interval moves by its step.
    auto* interval = Item<SpinButtonCtrl>(dialog, kIdTimedIntervalSpin);
    QTest::mouseClick(interval, Qt::LeftButton, {}, QPoint(interval->width() / 2, interval->height() - 2));
    QCOMPARE(Text(dialog, kIdTimedIntervalEdit), QString("250"));  // already at the lower limit
    QCOMPARE(BeepCount() - before, 3u);
    // One step is 250: from 250 up to 500, which is in range, so the count of beeps stays at 3.
    QTest::mouseClick(interval, Qt::LeftButton, {}, QPoint(interval->width() / 2, 2));
    QCOMPARE(Text(dialog, kIdTimedIntervalEdit), QString("500"));
    QVERIFY(trace.Contains("Changing Query Period from 250 to 500 msec."));
    QCOMPARE(BeepCount() - before, 3u);

    // Colours follow what is typed.
    Type(Edit(dialog, kIdTimedIntervalEdit), "1");
    QCOMPARE(Edit(dialog, kIdTimedIntervalEdit)->palette().color(QPalette::Base).rgb(),
             RangedCEdit::kOutOfRangeColour);
    // Typed digit by digit, the field passes through 1, 10 and 100, all below the limit of 250,
    // before 1000 turns it back to the colour for values in range.
    Type(Edit(dialog, kIdTimedIntervalEdit), "1000");
    QCOMPARE(Edit(dialog, kIdTimedIntervalEdit)->palette().color(QPalette::Base).rgb(),
             RangedCEdit::kInRangeColour);
    // The spin control takes its position from the typed text, so the next step would start at
    // 1000.
    QCOMPARE(interval->GetPos32(), 1000);
    // Digits only.
    Type(Edit(dialog, kIdTimedIntervalEdit), "12a-3");
    // The letter and the minus sign are dropped while typing, and the digits around them stay.
    QCOMPARE(Text(dialog, kIdTimedIntervalEdit), QString("123"));
}

// Opens the menu with a right click and the About box with the keyboard. Both block until they are
// closed, so the reading and closing is done by callbacks prepared beforehand.
void MainDialogTest::aboutItemOpensTheAboutBox()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    CorvaneLxSetupDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // Filled by the callbacks; if the menu or the box does not appear they stay empty, and the
    // comparisons at the end fail.
    QStringList menuItems;
    QString caption;
    QString version;
    QString notice;
    // Has to be in place before the event is sent, since sendEvent returns only after the menu is
    // closed.
    WhenShown<QMenu>([&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            menuItems << (action->isSeparator() ? QString("-") : action->text());
        }
        // Prepared before the key press below for the same reason: the press opens the box, and
        // the box then runs its own event loop.
        WhenShown<AboutDialog>([&](AboutDialog* about) {
            caption = about->windowTitle();
            version = about->VersionLabel().text();
            notice = about->NoticeLabel().text();
            // Without this the box would stay open and the test would not go on.
            about->accept();
        });
        // Makes the last item the active one, so that Return starts it.
        menu->setActiveAction(menu->actions().back());
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // A right click on the window's background.
    const QPoint where(4, dialog.height() - 4);
    QContextMenuEvent event(QContextMenuEvent::Mouse, where, dialog.mapToGlobal(where));
    QApplication::sendEvent(&dialog, &event);

    QCOMPARE(menuItems, QStringList({"-", "&About Corvane LX Setup App..."}));
    QCOMPARE(caption, QString("About Corvane NX Reader Setup ..."));
    QCOMPARE(version, QString("Corvane NX Reader Setup Version: 1.01"));
    // The notice has two paragraphs, with one empty line between them.
    QCOMPARE(notice.count("\n\n"), 1);
    QVERIFY(notice.size() > 10);
    QVERIFY(dialog.isVisible());
}

// Esc ends the window; Enter never does. Enter presses the focused push button, or else the window's default
// button, "Get Parameters" (the last of the template's default buttons), and nothing while that is disabled.
void MainDialogTest::escapeEndsTheWindowEnterPressesGetParameters()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    {
        // No reader: "Get Parameters" is disabled.
        CorvaneLxSetupDialog dialog;
        dialog.show();
        // Focus and default buttons work in the active window only, so the test waits until the
        // window has become active.
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QVERIFY(Button(dialog, kIdGetParameters)->isDefault());
        QVERIFY(!Button(dialog, kIdGetParameters)->isEnabled());
        // Records whether the dialog was ended as accepted, which is what Enter must not do.
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        // An edit field, a list and the log pane each treat Enter in their own way, so all three
        // are tried.
        for (const int id : {kIdRadioPowerEdit, kIdBaudRateList, kIdLog}) {
            dialog.GetDlgItem(id)->setFocus();
            QTest::keyClick(dialog.GetDlgItem(id), Qt::Key_Return);
        }
        QCOMPARE(accepted.count(), 0);
        QVERIFY(dialog.isVisible());
        QVERIFY(Item<QPlainTextEdit>(dialog, kIdLog)->toPlainText().isEmpty());
        // No request was queued by the key presses: Enter does not get past the disabled button.
        QCOMPARE(dialog.Session().TransmitQueueLength(), std::size_t{0});
    }
    RegisteredReader reader;
    QVERIFY(reader.Started());
    CorvaneLxSetupDialog dialog;
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QVERIFY(WaitForConfiguration(dialog));
    // Only one button may be the default; with a second one Enter could press something other than
    // Get Parameters.
    for (const int id : {kIdSetParameters, kIdSetDefaults, kIdPause, kIdClear, kIdProgramReader}) {
        QVERIFY2(!Button(dialog, id)->isDefault(), qPrintable(QString::number(id)));
    }
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QSignalSpy getParameters(Button(dialog, kIdGetParameters), &QPushButton::clicked);
    QSignalSpy pause(Button(dialog, kIdPause), &QPushButton::clicked);
    // The focused control and the button that Enter is expected to press. Pause is the one push
    // button among them, so it is the one that takes the key itself.
    const struct {
        int focus;
        int pressed;
    } cases[] = {
        {kIdRadioPowerEdit, kIdGetParameters},
        {kIdPortList, kIdGetParameters},
        {kIdConnected, kIdGetParameters},
        {kIdLog, kIdGetParameters},
        {kIdPause, kIdPause},
        {kIdTimedIntervalEdit, kIdGetParameters},
    };
    int expectedGets = 0;
    int expectedPauses = 0;
    for (const auto& c : cases) {
        QWidget* focus = dialog.GetDlgItem(c.focus);
        focus->setFocus();
        // The focus may arrive a little later than the call, and the key must not be sent before
        // it is there.
        QTRY_VERIFY(focus->hasFocus());
        QTest::keyClick(focus, Qt::Key_Return);
        // The counts run on over all cases, so a key that presses both buttons, or none, shows up
        // at once.
        expectedGets += c.pressed == kIdGetParameters ? 1 : 0;
        expectedPauses += c.pressed == kIdPause ? 1 : 0;
        const QString where = QString("Enter in %1").arg(c.focus);
        QVERIFY2(getParameters.count() == expectedGets, qPrintable(where));
        QVERIFY2(pause.count() == expectedPauses, qPrintable(where));
        QVERIFY2(accepted.count() == 0 && dialog.isVisible(), qPrintable(where));
    }
    QVERIFY(PaneLines(dialog).isEmpty()); // Enter in the pane went to the button, not into the text
    // Each "Get Parameters" asked the reader for its configuration.
    QVERIFY(WaitFor([&] {
        // Five of the six cases press Get Parameters, and the window asked once by itself at the
        // start, so at least six such frames are expected.
        const std::vector<Bytes> frames = Frames(reader.Simulator().ReceivedBytes());
        return std::count(frames.begin(), frames.end(), WireBytes(GetConfigurationMessage())) >= 1 + expectedGets;
    }));

    QSignalSpy rejected(&dialog, &QDialog::rejected);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    // Esc is handled during the key press, so the signal can be counted straight away, and it must
    // have come exactly once.
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
}

// Creates main() with a QApplication for the widgets. The .moc file is included here because the
// test class is declared in this .cpp file.
QTEST_MAIN(MainDialogTest)
#include "main_dialog_test.moc"
