// The re-program dialog before and around its programming runs: its layout, the
// device details, opening, choosing a file (plain or with addresses) into the
// hex view, refusals, timer ticks and the main window's command.

#include "tests/app/reprogram_dialog_fixture.h"

using namespace corvane;
using namespace corvane::testing;

class ReprogramDialogIdleTest : public QObject, private ReprogramDialogFixture {
    Q_OBJECT

private slots:
    void init() { StartTest(); }
    void cleanup() { EndTest(); }

    void templateLayout();
    void deviceDetailsShowAllNineLines();
    void opening_data();
    void opening();
    void selectFile_data();
    void selectFile();
    void selectAddressedFile_data();
    void selectAddressedFile();
    void programReaderRefused_data();
    void programReaderRefused();
    void timerWithAnotherIdentifier();
    void longStatusShowsItsStart();
    void enterRunsTheImageThePathShows_data();
    void enterRunsTheImageThePathShows();
    void runReprogramDialog();
};

// The window as template 138 lays it out, with the members bound to their
// controls.
void ReprogramDialogIdleTest::templateLayout()
{
    HalvernLxInterface session;
    Dialog dialog(&session);
    QCOMPARE(dialog.windowTitle(), QString("Re-program Corvane LX "));
    const DialogBaseUnits units{6, 13}; // 8-point "MS Shell Dlg" at 96 dpi
    QCOMPARE(LogicalDpi(&dialog), 96.0);
    QCOMPARE(dialog.size(), QSize(767, 559)); // 511 x 344 units: 766.5 and 559

    struct Expected {
        int id;
        const char* className;
        const char* text;
        DialogRect rect;
    };
    const Expected controls[] = {
        {Dialog::kProgramReaderButtonId, "QPushButton", "Program Reader", {421, 244, 81, 14}},
        {Dialog::kCancelId, "QPushButton", "Cancel", {421, 302, 81, 14}},
        {Dialog::kSelectFileButtonId, "QPushButton", "Select File", {7, 7, 95, 14}},
        {Dialog::kPathnameEditId, "QLineEdit", "", {111, 7, 385, 17}},
        {Dialog::kStatusEditId, "QLineEdit", "", {65, 321, 439, 16}},
        {Dialog::kHexViewId, "corvane::HexEdit", "", {7, 31, 497, 169}},
        {Dialog::kDeviceDetailsEditId, "QTextEdit", "", {7, 206, 409, 92}},
        {Dialog::kProgressBarId, "QProgressBar", "", {7, 302, 409, 14}},
    };
    for (const Expected& expected : controls) {
        QWidget* control = dialog.GetDlgItem(expected.id);
        QVERIFY2(control != nullptr, QByteArray::number(expected.id));
        QCOMPARE(control->metaObject()->className(), expected.className);
        QCOMPARE(control->geometry(), MapDialogRect(expected.rect, units));
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            QCOMPARE(button->text(), QString(expected.text));
        }
    }
    auto* label = dialog.findChild<QLabel*>();
    QVERIFY(label != nullptr);
    QCOMPARE(label->text(), QString("Status"));
    QVERIFY(label->alignment() & Qt::AlignRight);
    QVERIFY(Button(dialog, Dialog::kProgramReaderButtonId)->isDefault());
    QVERIFY(Item<QLineEdit>(dialog, Dialog::kStatusEditId)->isReadOnly());
    QVERIFY(Item<QLineEdit>(dialog, Dialog::kPathnameEditId)->isReadOnly());
    QVERIFY(Item<QTextEdit>(dialog, Dialog::kDeviceDetailsEditId)->isReadOnly());
    // The dialog font, a 16-pixel cell, is on every control.
    QCOMPARE(Button(dialog, Dialog::kCancelId)->font(), CellHeightFont("MS Shell Dlg", 16));
}

// The device-details box holds the nine lines of what is known of the chip, each whole, at the dialog font.
void ReprogramDialogIdleTest::deviceDetailsShowAllNineLines()
{
    HalvernLxInterface session;
    Dialog dialog(&session);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const Stm32Device* device = FindDevice(0x410);
    QVERIFY(device != nullptr);
    Access::ShowDeviceDetails(dialog, *device, Stm32BootloaderStatus{0x31, 0xA5, 0x5A});
    auto* details = Item<QTextEdit>(dialog, Dialog::kDeviceDetailsEditId);
    QCOMPARE(details->font(), CellHeightFont("MS Shell Dlg", 16));
    QVERIFY(QFontMetrics(details->font()).height() >= 15);
    const QStringList lines = details->toPlainText().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 9);
    QCOMPARE(lines.last(), QString("Option RAM: 16 bits"));
    QCOMPARE(details->verticalScrollBar()->value(), 0);
    for (int line = 0; line < 9; ++line) {
        QTextCursor cursor(details->document()->findBlockByNumber(line));
        cursor.movePosition(QTextCursor::EndOfBlock);
        const QRect place = details->cursorRect(cursor);
        QVERIFY2(place.top() >= 0 && place.bottom() < details->viewport()->height(),
            qPrintable(QString("line %1 at %2..%3 of %4")
                           .arg(line + 1)
                           .arg(place.top())
                           .arg(place.bottom())
                           .arg(details->viewport()->height())));
    }
}

void ReprogramDialogIdleTest::opening_data()
{
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<bool>("imageLoaded");
    QTest::newRow("no port, no image") << false << false;
    QTest::newRow("port open, image loaded") << true << true;
    QTest::newRow("no port, image loaded") << false << true;
}

// Opening shows what the session holds: the image's pathname and bytes, ready
// to be written, and "Select File" only with the port open.
void ReprogramDialogIdleTest::opening()
{
    QFETCH(bool, portOpen);
    QFETCH(bool, imageLoaded);
    Rig rig(portMap->Directory());
    if (portOpen) {
        QVERIFY(rig.StartSilentLine());
    }
    const Bytes image = Image(700);
    const std::string path = imageLoaded ? rig.LoadImage(image) : std::string();

    Dialog dialog(&rig.session);
    QCOMPARE(Button(dialog, Dialog::kSelectFileButtonId)->isEnabled(), portOpen);
    QCOMPARE(Button(dialog, Dialog::kProgramReaderButtonId)->isEnabled(), imageLoaded);
    QCOMPARE(Item<QLineEdit>(dialog, Dialog::kPathnameEditId)->text(), QString::fromStdString(path));
    QCOMPARE(HexBytes(dialog), imageLoaded ? image : Bytes());
    QCOMPARE(StatusLine(dialog), imageLoaded ? kReady : QString());
    QCOMPARE(dialog.GetStatusText(), imageLoaded ? kReady : QString());
    QCOMPARE(Bar(dialog)->minimum(), 0);
    QCOMPARE(Bar(dialog)->maximum(), 100);
    QCOMPARE(Bar(dialog)->value(), 0);
    QCOMPARE(trace->Contains("CorvaneLxReprogramDialog::SetStatus() - Setting text to:<Binary file ready to load onto "
                             "Corvane LX.> from CorvaneLxReprogramDialog::OnInitDialog."),
        imageLoaded);
    QCOMPARE(Access::TimerId(dialog), 0u);
}

enum class Choice { NotAsked, Cancel, GoodFile, MissingFile };
Q_DECLARE_METATYPE(Choice)

void ReprogramDialogIdleTest::selectFile_data()
{
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<Choice>("choice");
    QTest::addColumn<QString>("status"); // %1 stands for the chosen pathname
    QTest::addColumn<bool>("programEnabled");
    QTest::newRow("port closed") << false << Choice::NotAsked << "Serial port not open/connected to Corvane LX."
                                 << false;
    QTest::newRow("cancelled") << true << Choice::Cancel << "Serial port not connected to Corvane LX." << false;
    QTest::newRow("file chosen") << true << Choice::GoodFile << kReady << true;
    QTest::newRow("missing file") << true << Choice::MissingFile
                                  << "Unable to file file: %1, reason: No such file or directory." << false;
}

// "Select File" starts from an image already loaded, so "Program Reader" is
// enabled until the handler's outcome says otherwise.
void ReprogramDialogIdleTest::selectFile()
{
    QFETCH(bool, portOpen);
    QFETCH(Choice, choice);
    QFETCH(QString, status);
    QFETCH(bool, programEnabled);
    Rig rig(portMap->Directory());
    if (portOpen) {
        QVERIFY(rig.StartSilentLine());
    }
    const Bytes oldImage = Image(300, 3);
    const Bytes newImage = Image(1500, 11);
    const std::string oldPath = rig.LoadImage(oldImage, "old.bin");
    const std::string newPath = rig.WriteImage(newImage, "new firmware.bin");
    const std::string missingPath = portMap->Directory() + "/absent.bin";

    Dialog dialog(&rig.session);
    QVERIFY(Button(dialog, Dialog::kProgramReaderButtonId)->isEnabled());
    int asked = 0;
    QString chosen;
    dialog.SetFileChooser([&](QWidget* parent, const QString& title, const QString& filter) {
        ++asked;
        [&] {
            QCOMPARE(parent, static_cast<QWidget*>(&dialog));
            QCOMPARE(title, QString("Corvane LX Binary File"));
            QCOMPARE(filter,
                QString("Firmware Images (*.bin *.hex *.ihx *.srec *.s19 *.s28 *.s37 *.mot *.elf);;"
                        "Bin Files (*.bin);;Intel HEX Files (*.hex *.ihx);;"
                        "Motorola S-Record Files (*.srec *.s19 *.s28 *.s37 *.mot);;ELF Files (*.elf);;"
                        "All Files (*)"));
        }();
        chosen = choice == Choice::GoodFile ? QString::fromStdString(newPath)
            : choice == Choice::MissingFile ? QString::fromStdString(missingPath)
                                            : QString();
        return chosen;
    });
    Access::SelectFile(dialog);

    QCOMPARE(asked, choice == Choice::NotAsked ? 0 : 1);
    QCOMPARE(StatusLine(dialog), status.contains("%1") ? status.arg(chosen) : status);
    QCOMPARE(Button(dialog, Dialog::kProgramReaderButtonId)->isEnabled(), programEnabled);
    const bool pathShown = choice == Choice::GoodFile || choice == Choice::MissingFile;
    QCOMPARE(
        Item<QLineEdit>(dialog, Dialog::kPathnameEditId)->text(), pathShown ? chosen : QString::fromStdString(oldPath));
    QCOMPARE(HexBytes(dialog), choice == Choice::GoodFile ? newImage : oldImage);
    // A file that cannot be opened leaves the session without an image.
    std::string sessionPath;
    QCOMPARE(rig.session.GetProgramPathname(sessionPath), choice != Choice::MissingFile);
    if (choice != Choice::MissingFile) {
        QCOMPARE(sessionPath, choice == Choice::GoodFile ? newPath : oldPath);
    }
}

void ReprogramDialogIdleTest::selectAddressedFile_data()
{
    QTest::addColumn<QString>("contents");
    QTest::addColumn<Bytes>("shown"); // the image as it will be written
    QTest::addColumn<QString>("status"); // %1 stands for the chosen pathname
    QTest::addColumn<quint32>("firstAddress"); // what the view's address column starts from
    const Bytes image
        = {0x00, 0x50, 0x00, 0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xAB, 0xCD};
    QTest::newRow("Intel HEX") << ":020000040800F2\n:04000000005000208C\n:02001000ABCD76\n:00000001FF\n"
                               << image << kReady << quint32{0x08000000};
    QTest::newRow("S-record") << "S30908000000005000207E\nS30708000010ABCD68\nS70508000000F2\n"
                              << image << kReady << quint32{0x08000000};
    // Above a resident boot loader: shown from its own lowest address on.
    QTest::newRow("Intel HEX above the flash start")
        << ":020000040800F2\n:04400000005000204C\n:02401000ABCD36\n:00000001FF\n"
        << image << kReady << quint32{0x08004000};
    QTest::newRow("bad checksum") << ":020000040800F2\n:04000000005000208D\n:00000001FF\n"
                                  << Image(300, 3)
                                  << "Unable to file file: %1, reason: line 2, address 0x08000000: bad record checksum "
                                     "0x8D, expected 0x8C."
                                  << quint32{0x08000000}; // the old raw binary, still shown
}

// A file with addresses shows in the hex view as it will be written: from
// its lowest address on, rows labelled with the flash addresses, the gaps
// erased; a refused one says where.
void ReprogramDialogIdleTest::selectAddressedFile()
{
    QFETCH(QString, contents);
    QFETCH(Bytes, shown);
    QFETCH(QString, status);
    QFETCH(quint32, firstAddress);
    Rig rig(portMap->Directory());
    QVERIFY(rig.StartSilentLine());
    rig.LoadImage(Image(300, 3), "old.bin");
    const QByteArray text = contents.toUtf8();
    const std::string path = rig.WriteImage(Bytes(text.begin(), text.end()), "firmware");

    Dialog dialog(&rig.session);
    dialog.SetFileChooser([&](QWidget*, const QString&, const QString&) { return QString::fromStdString(path); });
    Access::SelectFile(dialog);

    QCOMPARE(StatusLine(dialog), status.contains("%1") ? status.arg(QString::fromStdString(path)) : status);
    QCOMPARE(HexBytes(dialog), shown);
    QCOMPARE(HexViewItem(dialog)->FirstAddress(), firstAddress);
    QCOMPARE(Button(dialog, Dialog::kProgramReaderButtonId)->isEnabled(), status == kReady);
}

void ReprogramDialogIdleTest::programReaderRefused_data()
{
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<bool>("imageLoaded");
    QTest::addColumn<QString>("status");
    QTest::newRow("no image") << true << false << "Binary file not loaded.";
    QTest::newRow("port closed") << false << true << "Serial port is not open.";
}

// "Program Reader" without an image or without a port says so, empties the
// details box and sends nothing.
void ReprogramDialogIdleTest::programReaderRefused()
{
    QFETCH(bool, portOpen);
    QFETCH(bool, imageLoaded);
    QFETCH(QString, status);
    Rig rig(portMap->Directory());
    if (portOpen) {
        QVERIFY(rig.StartSilentLine());
    }
    if (imageLoaded) {
        rig.LoadImage(Image(64));
    }
    Dialog dialog(&rig.session);
    Item<QTextEdit>(dialog, Dialog::kDeviceDetailsEditId)->setPlainText("Device ID: 0x0435 (earlier run)");
    Access::ProgramReader(dialog);

    QCOMPARE(StatusLine(dialog), status);
    QCOMPARE(Details(dialog), QString());
    QVERIFY(!dialog.IsWorkerActive());
    QCOMPARE(Access::TimerId(dialog), 0u);
    QVERIFY(!trace->Contains("CorvaneLxReprogramDialog::OnBnClickedProgramReader() - case"));
    if (portOpen) {
        std::uint8_t byte = 0;
        QCOMPARE(rig.line.Read(&byte, 1, 200), std::size_t{0});
    }
}

// A status text longer than its line shows its beginning.
void ReprogramDialogIdleTest::longStatusShowsItsStart()
{
    HalvernLxInterface session;
    Dialog dialog(&session);
    dialog.show();
    const QString text = "Image does not fit: " + QString(200, 'x') + " the end.";
    Access::SetStatus(dialog, text);
    auto* status = Item<QLineEdit>(dialog, Dialog::kStatusEditId);
    QCOMPARE(status->text(), text);
    QCOMPARE(status->cursorPosition(), 0);
}

void ReprogramDialogIdleTest::enterRunsTheImageThePathShows_data()
{
    QTest::addColumn<int>("focused");
    QTest::newRow("path field") << Dialog::kPathnameEditId;
    QTest::newRow("status field") << Dialog::kStatusEditId;
}

// Whichever field has the focus, typing cannot put another path in the path
// field, and Enter (the default button, "Program Reader") runs with the
// image it shows. The port is closed, so the run stops at once and says so.
void ReprogramDialogIdleTest::enterRunsTheImageThePathShows()
{
    QFETCH(int, focused);
    Rig rig(portMap->Directory());
    const std::string loaded = rig.LoadImage(Image(64), "loaded.bin");
    rig.WriteImage(Image(64, 3), "other.bin");
    Dialog dialog(&rig.session);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* field = Item<QLineEdit>(dialog, focused);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, "/../other.bin");
    QTest::keyClick(field, Qt::Key_Return);

    QCOMPARE(Item<QLineEdit>(dialog, Dialog::kPathnameEditId)->text(), QString::fromStdString(loaded));
    std::string running;
    QVERIFY(rig.session.GetProgramPathname(running));
    QCOMPARE(running, loaded);
    QCOMPARE(StatusLine(dialog), QString("Serial port is not open."));
}

// A tick of another timer is traced and changes nothing; the same state with
// the progress timer's identifier updates the bar and the status line.
void ReprogramDialogIdleTest::timerWithAnotherIdentifier()
{
    HalvernLxInterface session;
    Dialog dialog(&session);
    ProgrammingProgress& progress = Access::Progress(dialog);
    progress.Reset(false);
    progress.SetProgressPercent(40);
    progress.SetFailed();

    QTimerEvent event(777);
    QCoreApplication::sendEvent(&dialog, &event);
    dialog.OnTimer(1999);
    QVERIFY(trace->Contains("CorvaneLxReprogramDialog::OnTimer() - Wrong timer id: 777, expecting: 2000."));
    QVERIFY(trace->Contains("CorvaneLxReprogramDialog::OnTimer() - Wrong timer id: 1999, expecting: 2000."));
    QVERIFY(!trace->Contains("Updating progress"));
    QCOMPARE(Bar(dialog)->value(), 0);
    QCOMPARE(StatusLine(dialog), QString());

    dialog.OnTimer(Dialog::kTimerIdentifier);
    QVERIFY(trace->Contains("CorvaneLxReprogramDialog::OnTimer() - Updating progress to: 40, failed: Y, finished:N ."));
    QCOMPARE(Bar(dialog)->value(), 40);
    QCOMPARE(StatusLine(dialog), kFailedToUpdate);
}

// The main window's command: the session is suspended while the dialog runs
// modally and resumed after; the dialog's result is returned.
void ReprogramDialogIdleTest::runReprogramDialog()
{
    Rig rig(portMap->Directory());
    QVERIFY(rig.StartSilentLine());
    bool suspendedWhileShown = false;
    bool modal = false;
    QTimer::singleShot(0, [&] {
        Dialog* dialog = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            dialog = dialog != nullptr ? dialog : qobject_cast<Dialog*>(widget);
        }
        if (dialog != nullptr) {
            modal = dialog->isModal() && QApplication::activeModalWidget() == dialog;
            suspendedWhileShown = rig.session.IsSuspended();
            QTest::mouseClick(Button(*dialog, Dialog::kCancelId), Qt::LeftButton);
        }
    });
    QCOMPARE(RunReprogramDialog(rig.session, nullptr), int(QDialog::Rejected));
    QVERIFY(modal);
    QVERIFY(suspendedWhileShown);
    QVERIFY(!rig.session.IsSuspended());
}

QTEST_MAIN(ReprogramDialogIdleTest)
#include "reprogram_dialog_idle_test.moc"
