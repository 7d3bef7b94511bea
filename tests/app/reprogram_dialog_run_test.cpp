// The re-program dialog's programming runs against the simulated reader and its
// bootloader: the worker thread, whole runs, refused blocks, a silent
// bootloader and an image that would not start. Every hand-over to the
// bootloader costs its mandated 5 s pause, so the runs that make one check as
// much as they can on the way.

#include "tests/app/reprogram_dialog_fixture.h"

using namespace corvane;
using namespace corvane::testing;

class ReprogramDialogRunTest : public QObject, private ReprogramDialogFixture {
    Q_OBJECT

private slots:
    void init() { StartTest(); }
    void cleanup() { EndTest(); }

    void dialogWaitsForItsWorker();
    void successfulRun();
    void blockNackedThreeTimesThenCancel();
    void blockNackedThreeTimesThenAgain();
    void silentBootloader_data();
    void silentBootloader();
    void imageThatWouldNotStart_data();
    void imageThatWouldNotStart();
};

// The worker goes on after it has set `finished` (the restart and the
// hand-back follow): until it ends, the controls that would disturb it are
// disabled, Esc and the close box are refused and a tick that sees the
// verification finished leaves the dialog open. Its status texts reach the
// status line through the user-interface thread.
void ReprogramDialogRunTest::dialogWaitsForItsWorker()
{
    Rig rig(portMap->Directory());
    QVERIFY(rig.StartSilentLine());
    rig.LoadImage(Image(64));
    std::atomic<bool> verified{false};
    std::atomic<bool> release{false};
    Dialog dialog(&rig.session);
    dialog.show();
    struct ReleaseOnExit { // a failed check must not leave the dialog joining a blocked worker
        std::atomic<bool>& flag;
        ~ReleaseOnExit() { flag = true; }
    } releaseOnExit{release};
    QVERIFY(Access::StartWorker(dialog, [&](Dialog* worker) {
        Access::SetStatus(*worker, "Verifying Reader ... ");
        ProgrammingProgress& progress = Access::Progress(*worker);
        progress.Reset(true);
        progress.SetProgressPercent(100);
        progress.SetFinished();
        verified = true;
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Access::SetStatus(*worker, "Handing the reader back ... ");
        return 0;
    }));
    QTRY_VERIFY_WITH_TIMEOUT(verified, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(StatusLine(dialog), QString("Verifying Reader ... "), 5000);

    for (int id : {Dialog::kSelectFileButtonId, Dialog::kProgramReaderButtonId, Dialog::kCancelId}) {
        QVERIFY2(!Button(dialog, id)->isEnabled(), QByteArray::number(id));
    }
    QTest::keyClick(&dialog, Qt::Key_Escape);
    dialog.close();
    dialog.OnTimer(Dialog::kTimerIdentifier);
    QTest::qWait(100);
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.IsWorkerActive());
    QCOMPARE(Bar(dialog)->value(), 100);
    QVERIFY(trace->Contains("CorvaneLxReprogramDialog::OnBnClickedCancel() - Programming in progress"));
    QVERIFY(trace->Contains("CorvaneLxReprogramDialog::OnTimer() - Waiting for the programming thread to end."));
    QVERIFY(!trace->Contains("Closing dialog"));

    // Once it has ended it is joined without waiting for a tick, and the
    // controls come back; the next tick closes the dialog.
    release = true;
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.IsWorkerActive(), 5000);
    QCOMPARE(StatusLine(dialog), QString("Handing the reader back ... "));
    for (int id : {Dialog::kSelectFileButtonId, Dialog::kProgramReaderButtonId, Dialog::kCancelId}) {
        QVERIFY2(Button(dialog, id)->isEnabled(), QByteArray::number(id));
    }
    QVERIFY(dialog.isVisible());
    dialog.OnTimer(Dialog::kTimerIdentifier);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(trace->Contains("CorvaneLxReprogramDialog::OnTimer() -Closing dialog and killing timer."));
}

// A whole run: the hand-over, the details of the chip, the bar through both
// passes, and the dialog closing itself once the reader has been handed back.
void ReprogramDialogRunTest::successfulRun()
{
    Rig rig(portMap->Directory());
    QVERIFY(rig.StartReader());
    const Bytes image = Image(8000); // 32 blocks a pass: several timer ticks each
    rig.LoadImage(image);
    Dialog dialog(&rig.session);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    BarRecorder bar(Bar(dialog));

    QTest::mouseClick(Button(dialog, Dialog::kProgramReaderButtonId), Qt::LeftButton);
    QVERIFY(trace->Contains("CorvaneLxReprogramDialog::OnBnClickedProgramReader() - case 1 - Connected to App"));
    QVERIFY(Details(dialog).contains("Device ID: 0x0435 ("));
    QVERIFY(Details(dialog).contains("Bootloader Version: 3.1\n"));
    QVERIFY(!Details(dialog).contains('\r'));
    QCOMPARE(Access::TimerId(dialog), Dialog::kTimerIdentifier);

    // While the worker runs the port and the image are its own.
    QVERIFY(dialog.IsWorkerActive());
    for (int id : {Dialog::kSelectFileButtonId, Dialog::kProgramReaderButtonId, Dialog::kCancelId}) {
        QVERIFY2(!Button(dialog, id)->isEnabled(), QByteArray::number(id));
    }
    QTest::keyClick(&dialog, Qt::Key_Escape);
    dialog.close();
    QVERIFY(dialog.isVisible());
    QVERIFY(trace->Contains("CorvaneLxReprogramDialog::OnBnClickedCancel() - Programming in progress"));
    QTRY_COMPARE_WITH_TIMEOUT(StatusLine(dialog), QString("Programming Reader ... "), 5000);

    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), kRunDeadlineMs);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.IsWorkerActive());
    QCOMPARE(Access::TimerId(dialog), 0u);

    // Both passes ran to 100; the bar followed them (it polls, so it shows the
    // programming pass's last percentages, then starts again for the verification).
    QVERIFY(trace->Contains("Stm32Flasher::Program() - Set percent complete to 100 %."));
    QVERIFY(trace->Contains("Stm32Flasher::Verify() - Set percent complete to 100 %."));
    QVERIFY2(bar.Restarts() == 1, qPrintable(bar.Text()));
    QVERIFY2(bar.Values().back() == 100, qPrintable(bar.Text()));
    QVERIFY2(*std::max_element(bar.Values().begin(), bar.Values().end()) <= 100, qPrintable(bar.Text()));
    QVERIFY(trace->Contains("CorvaneLxReprogramDialog::SetStatus() - Setting text to:<Verifying Reader ... > from "
                            "CorvaneLxReprogramDialog::BackgroundProgramAndVerifyFunction()."));

    // The dialog closed only after the worker handed the port back.
    const auto texts = trace->Texts();
    const auto handBack = std::find_if(texts.begin(), texts.end(), [](const std::string& text) {
        return text.find("HalvernLxInterface::DisconnectFromReader() - Current State:") != std::string::npos;
    });
    const auto closing = std::find_if(texts.begin(), texts.end(), [](const std::string& text) {
        return text.find("CorvaneLxReprogramDialog::OnTimer() -Closing dialog and killing timer.") != std::string::npos;
    });
    QVERIFY(handBack != texts.end());
    QVERIFY(closing != texts.end());
    QVERIFY(handBack < closing);

    // The reader runs the new firmware and answers at its own settings.
    QCOMPARE(rig.session.Port().GetBaudRate(), 57600u);
    QCOMPARE(rig.session.Port().GetParity(), std::int32_t{kParityNone});
    QCOMPARE(rig.ReportedFirmwareCrc(), std::optional<std::uint32_t>(FirmwareCrcOf(image)));
}

// A block the bootloader refuses three times fails the run: the dialog stays
// open with the failure shown on every tick; Cancel hands the port back.
void ReprogramDialogRunTest::blockNackedThreeTimesThenCancel()
{
    ReaderSimulatorOptions options;
    options.bootloader.faults.nackWrite = 1;
    options.bootloader.faults.nackWriteRepeat = 3;
    Rig rig(portMap->Directory());
    QVERIFY(rig.StartReader(options));
    rig.LoadImage(Image(1000));
    Dialog dialog(&rig.session);
    dialog.show();

    QTest::mouseClick(Button(dialog, Dialog::kProgramReaderButtonId), Qt::LeftButton);
    QVERIFY(Details(dialog).contains("Bootloader Version: 3.1\n"));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.IsWorkerActive(), kRunDeadlineMs);
    QTRY_COMPARE_WITH_TIMEOUT(StatusLine(dialog), kFailedToUpdate, 5000);
    QVERIFY(trace->Contains("Stm32Flasher::Program() - Failed to finish programming."));
    QVERIFY(!trace->Contains("Stm32Flasher::Verify() - Verifying programming."));

    // A second later the failure is still shown, set again by each tick.
    trace->Clear();
    QTest::qWait(1200);
    QVERIFY(dialog.isVisible());
    QCOMPARE(StatusLine(dialog), kFailedToUpdate);
    QVERIFY(trace->Contains("CorvaneLxReprogramDialog::SetStatus() - Setting text to:<Failed to update binary image "
                            "on Corvane LX.> from CorvaneLxReprogramDialog::OnTimer()."));
    for (int id : {Dialog::kSelectFileButtonId, Dialog::kProgramReaderButtonId, Dialog::kCancelId}) {
        QVERIFY2(Button(dialog, id)->isEnabled(), QByteArray::number(id));
    }
    QCOMPARE(rig.session.GetState(), ReaderState::ConnectedToBootloader);

    QTest::mouseClick(Button(dialog, Dialog::kCancelId), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(trace->Contains("HalvernLxInterface::DisconnectFromReader() - Current State: Connected To Bootloader."));
    QCOMPARE(rig.session.GetState(), ReaderState::Open);
    QCOMPARE(rig.session.Port().GetBaudRate(), 57600u);
    QCOMPARE(rig.session.Port().GetParity(), std::int32_t{kParityNone});

    // The session talks at the reader application's settings again. The chip
    // itself stays in its bootloader: nothing restarts a half-written image.
    rig.simulator->ClearReceivedBytes();
    QVERIFY(!rig.ReportedFirmwareCrc(1000).has_value());
    QVERIFY(Contains(rig.simulator->ReceivedBytes(), kGetConfigurationFrame));
    QVERIFY(rig.simulator->InBootloader());

    // Handing the line back let go of the chip, so a new dialog's "Program
    // Reader" makes a fresh hand-over: the chip, still in its bootloader and
    // synchronised, NACKs the start byte, and the image goes on this time.
    Dialog again(&rig.session);
    again.show();
    QTest::mouseClick(Button(again, Dialog::kProgramReaderButtonId), Qt::LeftButton);
    QVERIFY(trace->Contains("CorvaneLxReprogramDialog::OnBnClickedProgramReader() - case 3- Not connected."));
    QTRY_VERIFY_WITH_TIMEOUT(!again.isVisible(), kRunDeadlineMs);
    QCOMPARE(again.result(), int(QDialog::Accepted));
    QVERIFY(trace->Contains("Stm32Flasher::SendInitSequence() - Init attempt was NACK-ed, presume initialized."));
    QVERIFY(!rig.simulator->InBootloader());
}

// After a failed block the bootloader still holds the chip: "Program Reader"
// again takes it from there (no second hand-over) and this time succeeds, and
// the reader answers with its new firmware.
void ReprogramDialogRunTest::blockNackedThreeTimesThenAgain()
{
    ReaderSimulatorOptions options;
    options.bootloader.faults.nackWrite = 1;
    options.bootloader.faults.nackWriteRepeat = 3;
    Rig rig(portMap->Directory());
    QVERIFY(rig.StartReader(options));
    const Bytes image = Image(1000);
    rig.LoadImage(image);
    Dialog dialog(&rig.session);
    dialog.show();

    QTest::mouseClick(Button(dialog, Dialog::kProgramReaderButtonId), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(StatusLine(dialog), kFailedToUpdate, kRunDeadlineMs);
    QTRY_VERIFY_WITH_TIMEOUT(Button(dialog, Dialog::kProgramReaderButtonId)->isEnabled(), 5000);

    Item<QTextEdit>(dialog, Dialog::kDeviceDetailsEditId)->clear();
    QTest::mouseClick(Button(dialog, Dialog::kProgramReaderButtonId), Qt::LeftButton);
    QVERIFY(trace->Contains("CorvaneLxReprogramDialog::OnBnClickedProgramReader() - case 2 - Connected to bootloader"));
    QVERIFY(Details(dialog).contains("Bootloader Version: 3.1\n"));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), kRunDeadlineMs);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(rig.ReportedFirmwareCrc(), std::optional<std::uint32_t>(FirmwareCrcOf(image)));
}

void ReprogramDialogRunTest::silentBootloader_data()
{
    QTest::addColumn<bool>("readerApplication");
    QTest::addColumn<QString>("caseTrace");
    QTest::addColumn<bool>("disconnects");
    QTest::newRow("reader answers, bootloader silent")
        << true << "CorvaneLxReprogramDialog::OnBnClickedProgramReader() - case 1 - Connected to App" << true;
    QTest::newRow("nobody answers") << false
                                    << "CorvaneLxReprogramDialog::OnBnClickedProgramReader() - case 3- Not "
                                       "connected."
                                    << false;
}

// A bootloader that never answers: the failure is shown, the details box is
// emptied, no worker starts, and the port is back at the reader's settings.
void ReprogramDialogRunTest::silentBootloader()
{
    QFETCH(bool, readerApplication);
    QFETCH(QString, caseTrace);
    QFETCH(bool, disconnects);
    Rig rig(portMap->Directory());
    if (readerApplication) {
        ReaderSimulatorOptions options;
        options.bootloader.faults.silentStarts = 1000;
        QVERIFY(rig.StartReader(options));
    } else {
        QVERIFY(rig.StartSilentLine());
    }
    rig.LoadImage(Image(256));
    Dialog dialog(&rig.session);
    Item<QTextEdit>(dialog, Dialog::kDeviceDetailsEditId)->setPlainText("Device ID: 0x0435 (earlier run)");

    QTest::mouseClick(Button(dialog, Dialog::kProgramReaderButtonId), Qt::LeftButton);
    QVERIFY(trace->Contains(caseTrace.toStdString()));
    QCOMPARE(StatusLine(dialog), kFailedToConnect);
    QCOMPARE(Details(dialog), QString());
    QVERIFY(!dialog.IsWorkerActive());
    QCOMPARE(Access::TimerId(dialog), 0u);
    QCOMPARE(trace->Contains("HalvernLxInterface::DisconnectFromReader()"), disconnects);
    QCOMPARE(rig.session.Port().GetBaudRate(), 57600u);
    QCOMPARE(rig.session.Port().GetParity(), std::int32_t{kParityNone});
    QVERIFY(Button(dialog, Dialog::kProgramReaderButtonId)->isEnabled());
    // The switch to the bootloader went out on the line.
    Bytes heard;
    if (readerApplication) {
        heard = rig.simulator->ReceivedBytes();
    } else {
        std::uint8_t buffer[512];
        heard.assign(buffer, buffer + rig.line.Read(buffer, sizeof buffer, 1000));
    }
    QVERIFY(Contains(heard, kSwitchToBootloaderFrame));
}

void ReprogramDialogRunTest::imageThatWouldNotStart_data()
{
    QTest::addColumn<bool>("programAnyway");
    QTest::newRow("not programmed") << false;
    QTest::newRow("programmed all the same") << true;
}

// An image whose vector table does not suit the chip: once the chip is known
// and before anything is erased, the status says why and the user is asked.
// No starts the reader's old firmware again; Yes programs the image.
void ReprogramDialogRunTest::imageThatWouldNotStart()
{
    QFETCH(bool, programAnyway);
    // Its first words, 00 07 0E 15 and 1C 23 2A 31, are no vector table.
    const QString finding = "The image's vector table does not suit the STM32L43xxx/44xxx: initial stack pointer "
                            "0x150E0700 is not in the chip's RAM (above 0x20000000, up to 0x2000C000); reset handler "
                            "0x312A231C is even (not Thumb code) and not in the image in the chip's flash (0x08000000 "
                            "to 0x080003E7).";
    Rig rig(portMap->Directory());
    QVERIFY(rig.StartReader());
    const Bytes image = Image(1000, 7, false);
    rig.LoadImage(image);
    Dialog dialog(&rig.session);
    dialog.show();
    int asked = 0;
    QWidget* askedOver = nullptr;
    QString title;
    QString question;
    QString statusWhileAsked;
    QString detailsWhileAsked;
    dialog.SetQuestion([&](QWidget* parent, const QString& caption, const QString& text) {
        ++asked;
        askedOver = parent;
        title = caption;
        question = text;
        statusWhileAsked = StatusLine(dialog);
        detailsWhileAsked = Details(dialog);
        return programAnyway;
    });

    QTest::mouseClick(Button(dialog, Dialog::kProgramReaderButtonId), Qt::LeftButton);
    QCOMPARE(asked, 1);
    QCOMPARE(askedOver, static_cast<QWidget*>(&dialog));
    QCOMPARE(title, QString("Re-program Corvane LX "));
    QCOMPARE(question, finding + "\n\nProgram the reader with this image all the same?");
    QCOMPARE(statusWhileAsked, finding);
    QVERIFY(detailsWhileAsked.contains("Device ID: 0x0435 ("));
    if (!programAnyway) {
        QVERIFY(!dialog.IsWorkerActive());
        QCOMPARE(StatusLine(dialog), finding);
        QVERIFY(!trace->Contains("Stm32Flasher::Program() - Programming started."));
        QCOMPARE(rig.session.GetState(), ReaderState::Open);
        QCOMPARE(rig.session.Port().GetParity(), std::int32_t{kParityNone});
        QCOMPARE(rig.ReportedFirmwareCrc(), std::optional<std::uint32_t>(0x1234));
        QVERIFY(Button(dialog, Dialog::kProgramReaderButtonId)->isEnabled());
        QCOMPARE(rig.simulator->ReadMemory(0x08000000, 4), Bytes(4, 0xFF));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), kRunDeadlineMs);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(rig.ReportedFirmwareCrc(), std::optional<std::uint32_t>(FirmwareCrcOf(image)));
    }
}

QTEST_MAIN(ReprogramDialogRunTest)
#include "reprogram_dialog_run_test.moc"
