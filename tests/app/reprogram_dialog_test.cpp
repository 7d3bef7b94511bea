// The re-program dialog against the simulated reader and its bootloader on a
// pseudo-terminal, registered in a temporary port map, with the trace
// captured. Every hand-over to the bootloader costs its mandated 5 s pause, so
// the runs that make one check as much as they can on the way.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTimerEvent>
#include <QtTest>

#include "app/corvane_lx_reprogram_dialog.h"
#include "app/dialog_template.h"
#include "controls/hex_edit.h"
#include "flasher/stm32_device.h"
#include "flasher/stm32_flasher.h"
#include "reader/halvern_lx_interface.h"
#include "serial/port_map.h"
#include "serial/serial_port.h"
#include "tests/common/temp_port_map.h"
#include "tests/common/trace_capture.h"
#include "tools/pty/pseudo_terminal.h"
#include "tools/sim/reader_simulator.h"

namespace corvane {

// The handlers that the window's state keeps out of reach of a click, and the
// progress record the worker writes.
struct CorvaneLxReprogramDialogTestAccess {
    static void SelectFile(CorvaneLxReprogramDialog& dialog) { dialog.OnBnClickedSelectFileButton(); }
    static void ProgramReader(CorvaneLxReprogramDialog& dialog) { dialog.OnBnClickedProgramReader(); }
    static ProgrammingProgress& Progress(CorvaneLxReprogramDialog& dialog) { return dialog.progress; }
    static unsigned TimerId(const CorvaneLxReprogramDialog& dialog) { return dialog.timerId; }
    static void SetStatus(CorvaneLxReprogramDialog& dialog, const QString& text)
    {
        dialog.SetStatus(text, "CorvaneLxReprogramDialogTestAccess::SetStatus()");
    }
    static void ShowDeviceDetails(
        CorvaneLxReprogramDialog& dialog, const Stm32Device& device, const Stm32BootloaderStatus& status)
    {
        dialog.ShowDeviceDetails(&device, status);
    }
    static bool StartWorker(CorvaneLxReprogramDialog& dialog, std::function<int(CorvaneLxReprogramDialog*)> body)
    {
        return dialog.StartWorker(std::move(body));
    }
};

}  // namespace corvane

using namespace corvane;
using Access = CorvaneLxReprogramDialogTestAccess;
using Dialog = CorvaneLxReprogramDialog;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint32_t kReaderCom = 210;
const std::string kPortName = "USB Serial Port (COM210)";
constexpr int kRunDeadlineMs = 120000;  // a hand-over, a program and a verify pass, on a loaded machine

const QString kReady = "Binary file ready to load onto Corvane LX.";
const QString kFailedToUpdate = "Failed to update binary image on Corvane LX.";
const QString kFailedToConnect = "Failed to connect to Corvane LX.";

Bytes Image(std::size_t size, unsigned seed = 7)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * seed + i / 251) & 0xFF);
    }
    return bytes;
}

// The firmware CRC the simulated reader reports after running an image.
std::uint32_t FirmwareCrcOf(Bytes image)
{
    image.resize((image.size() + 3) / 4 * 4, 0xFF);
    return Stm32Flasher::ComputeCrc(0xFFFFFFFF, image.data(), static_cast<std::uint32_t>(image.size()));
}

bool Contains(const Bytes& haystack, const Bytes& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

const Bytes kGetConfigurationFrame = {0x10, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00};
const Bytes kSwitchToBootloaderFrame = {0x10, 0x04, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00};

// The session and what is at the far end of its line: the simulated reader,
// a line nobody answers on, or nothing (the port stays closed).
class Rig {
public:
    explicit Rig(std::string directory) : directory(std::move(directory)) {}

    bool StartReader(const ReaderSimulatorOptions& options = {})
    {
        simulator = std::make_unique<ReaderSimulator>(options);
        return simulator->Start() && RegisterPort(kReaderCom, simulator->SlavePath(), kPortName) && OpenSession() &&
               Poll([this] { return session.IsConnectedToApp(); });
    }

    bool StartSilentLine()
    {
        return line.Open() && RegisterPort(kReaderCom, line.SlavePath(), kPortName) && OpenSession();
    }

    // Loads an image into the session as a file of the given name.
    std::string LoadImage(const Bytes& image, const std::string& name = "image.bin")
    {
        const std::string path = WriteImage(image, name);
        std::string error;
        if (!session.LoadProgramFile(path, error)) {
            QTest::qFail(("cannot load " + path + ": " + error).c_str(), __FILE__, __LINE__);
        }
        return path;
    }

    std::string WriteImage(const Bytes& image, const std::string& name) const
    {
        const std::string path = directory + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        return path;
    }

    // Polls the session as the main window's timer would, until done.
    bool Poll(const std::function<bool()>& done, int timeoutMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            std::string text;
            session.CheckSerialPort(text);
            ReaderMessage message;
            while (session.PopReceivedMessage(message)) {
                if (auto* current = std::get_if<CurrentConfigurationMessage>(&message)) {
                    lastConfiguration = *current;
                }
            }
            if (done()) {
                return true;
            }
            QTest::qWait(10);
        }
        return false;
    }

    // Asks the reader for its configuration; the firmware CRC it reports, or
    // nothing when it does not answer.
    std::optional<std::uint32_t> ReportedFirmwareCrc(int timeoutMs = 10000)
    {
        lastConfiguration.reset();
        session.RequestConfiguration();
        if (!Poll([this] { return lastConfiguration.has_value(); }, timeoutMs)) {
            return std::nullopt;
        }
        return lastConfiguration->GetFirmwareCrc();
    }

    std::unique_ptr<ReaderSimulator> simulator;
    PseudoTerminal line;
    HalvernLxInterface session;

private:
    bool OpenSession()
    {
        std::string error;
        return session.OpenSerialPort("ReprogramDialogTest", kPortName, 57600, error);
    }

    std::string directory;
    std::optional<CurrentConfigurationMessage> lastConfiguration;
};

template <typename T>
T* Item(const Dialog& dialog, int id)
{
    return qobject_cast<T*>(dialog.GetDlgItem(id));
}

QPushButton* Button(const Dialog& d, int id) { return Item<QPushButton>(d, id); }
QString StatusLine(const Dialog& d) { return Item<QLineEdit>(d, Dialog::kStatusEditId)->text(); }
QString Details(const Dialog& d)
{
    return Item<QTextEdit>(d, Dialog::kDeviceDetailsEditId)->toPlainText();
}
QProgressBar* Bar(const Dialog& d) { return Item<QProgressBar>(d, Dialog::kProgressBarId); }
HexEdit* HexView(const Dialog& d) { return Item<HexEdit>(d, Dialog::kHexViewId); }

Bytes HexBytes(const Dialog& d)
{
    const HexEdit* view = HexView(d);
    return view->HasData() ? Bytes(view->Bytes(), view->Bytes() + view->Length()) : Bytes();
}

// The values the progress bar has shown, in order.
class BarRecorder {
public:
    explicit BarRecorder(QProgressBar* bar)
    {
        QObject::connect(bar, &QProgressBar::valueChanged, &context, [this](int value) { values.push_back(value); });
    }
    const std::vector<int>& Values() const { return values; }
    // Where the bar fell back: the start of a new pass.
    int Restarts() const
    {
        int count = 0;
        for (std::size_t i = 1; i < values.size(); ++i) {
            count += values[i] < values[i - 1] ? 1 : 0;
        }
        return count;
    }
    QString Text() const
    {
        QStringList parts;
        for (int value : values) {
            parts << QString::number(value);
        }
        return parts.join(' ');
    }

private:
    QObject context;
    std::vector<int> values;
};

}  // namespace

class ReprogramDialogTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        portMap = std::make_unique<testing::TempPortMap>();
        trace = std::make_unique<testing::TraceCapture>();
    }

    void cleanup()
    {
        if (QTest::currentTestFailed()) {  // the end of the trace tells what went wrong
            const auto units = trace->Units();
            for (std::size_t i = units.size() > 60 ? units.size() - 60 : 0; i < units.size(); ++i) {
                std::fprintf(stderr, "%s", units[i].c_str());
            }
            std::fprintf(stderr, "\n");
        }
        trace.reset();
        portMap.reset();
    }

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
    void dialogWaitsForItsWorker();
    void successfulRun();
    void blockNackedThreeTimesThenCancel();
    void blockNackedThreeTimesThenAgain();
    void silentBootloader_data();
    void silentBootloader();
    void runReprogramDialog();

private:
    std::unique_ptr<testing::TempPortMap> portMap;
    std::unique_ptr<testing::TraceCapture> trace;
};

// The window as template 138 lays it out, with the members bound to their
// controls.
void ReprogramDialogTest::templateLayout()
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
    QVERIFY(!Item<QLineEdit>(dialog, Dialog::kPathnameEditId)->isReadOnly());
    QVERIFY(Item<QTextEdit>(dialog, Dialog::kDeviceDetailsEditId)->isReadOnly());
    // The dialog font, a 16-pixel cell, is on every control.
    QCOMPARE(Button(dialog, Dialog::kCancelId)->font(), CellHeightFont("MS Shell Dlg", 16));
}

// The device-details box holds the nine lines of what is known of the chip, each whole, at the dialog font.
void ReprogramDialogTest::deviceDetailsShowAllNineLines()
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

void ReprogramDialogTest::opening_data()
{
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<bool>("imageLoaded");
    QTest::newRow("no port, no image") << false << false;
    QTest::newRow("port open, image loaded") << true << true;
    QTest::newRow("no port, image loaded") << false << true;
}

// Opening shows what the session holds: the image's pathname and bytes, ready
// to be written, and "Select File" only with the port open.
void ReprogramDialogTest::opening()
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

void ReprogramDialogTest::selectFile_data()
{
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<Choice>("choice");
    QTest::addColumn<QString>("status");  // %1 stands for the chosen pathname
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
void ReprogramDialogTest::selectFile()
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
        chosen = choice == Choice::GoodFile      ? QString::fromStdString(newPath)
                 : choice == Choice::MissingFile ? QString::fromStdString(missingPath)
                                                 : QString();
        return chosen;
    });
    Access::SelectFile(dialog);

    QCOMPARE(asked, choice == Choice::NotAsked ? 0 : 1);
    QCOMPARE(StatusLine(dialog), status.contains("%1") ? status.arg(chosen) : status);
    QCOMPARE(Button(dialog, Dialog::kProgramReaderButtonId)->isEnabled(), programEnabled);
    const bool pathShown = choice == Choice::GoodFile || choice == Choice::MissingFile;
    QCOMPARE(Item<QLineEdit>(dialog, Dialog::kPathnameEditId)->text(),
             pathShown ? chosen : QString::fromStdString(oldPath));
    QCOMPARE(HexBytes(dialog), choice == Choice::GoodFile ? newImage : oldImage);
    // A file that cannot be opened leaves the session without an image.
    std::string sessionPath;
    QCOMPARE(rig.session.GetProgramPathname(sessionPath), choice != Choice::MissingFile);
    if (choice != Choice::MissingFile) {
        QCOMPARE(sessionPath, choice == Choice::GoodFile ? newPath : oldPath);
    }
}

void ReprogramDialogTest::selectAddressedFile_data()
{
    QTest::addColumn<QString>("contents");
    QTest::addColumn<Bytes>("shown"); // the image as it will be written
    QTest::addColumn<QString>("status"); // %1 stands for the chosen pathname
    const Bytes image
        = {0x00, 0x50, 0x00, 0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xAB, 0xCD};
    QTest::newRow("Intel HEX") << ":020000040800F2\n:04000000005000208C\n:02001000ABCD76\n:00000001FF\n"
                               << image << kReady;
    QTest::newRow("S-record") << "S30908000000005000207E\nS30708000010ABCD68\nS70508000000F2\n" << image << kReady;
    QTest::newRow("bad checksum") << ":020000040800F2\n:04000000005000208D\n:00000001FF\n"
                                  << Image(300, 3)
                                  << "Unable to file file: %1, reason: line 2, address 0x08000000: bad record checksum "
                                     "0x8D, expected 0x8C.";
}

// A file with addresses shows in the hex view as it will be written: from
// the flash start, the gaps erased; a refused one says where.
void ReprogramDialogTest::selectAddressedFile()
{
    QFETCH(QString, contents);
    QFETCH(Bytes, shown);
    QFETCH(QString, status);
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
    QCOMPARE(Button(dialog, Dialog::kProgramReaderButtonId)->isEnabled(), status == kReady);
}

void ReprogramDialogTest::programReaderRefused_data()
{
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<bool>("imageLoaded");
    QTest::addColumn<QString>("status");
    QTest::newRow("no image") << true << false << "Binary file not loaded.";
    QTest::newRow("port closed") << false << true << "Serial port is not open.";
}

// "Program Reader" without an image or without a port says so, empties the
// details box and sends nothing.
void ReprogramDialogTest::programReaderRefused()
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

// A tick of another timer is traced and changes nothing; the same state with
// the progress timer's identifier updates the bar and the status line.
void ReprogramDialogTest::timerWithAnotherIdentifier()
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

// The worker goes on after it has set `finished` (the restart and the
// hand-back follow): until it ends, the controls that would disturb it are
// disabled, Esc and the close box are refused and a tick that sees the
// verification finished leaves the dialog open. Its status texts reach the
// status line through the user-interface thread.
void ReprogramDialogTest::dialogWaitsForItsWorker()
{
    Rig rig(portMap->Directory());
    QVERIFY(rig.StartSilentLine());
    rig.LoadImage(Image(64));
    std::atomic<bool> verified{false};
    std::atomic<bool> release{false};
    Dialog dialog(&rig.session);
    dialog.show();
    struct ReleaseOnExit {  // a failed check must not leave the dialog joining a blocked worker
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
void ReprogramDialogTest::successfulRun()
{
    Rig rig(portMap->Directory());
    QVERIFY(rig.StartReader());
    const Bytes image = Image(8000);  // 32 blocks a pass: several timer ticks each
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
void ReprogramDialogTest::blockNackedThreeTimesThenCancel()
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
void ReprogramDialogTest::blockNackedThreeTimesThenAgain()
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

void ReprogramDialogTest::silentBootloader_data()
{
    QTest::addColumn<bool>("readerApplication");
    QTest::addColumn<QString>("caseTrace");
    QTest::addColumn<bool>("disconnects");
    QTest::newRow("reader answers, bootloader silent")
        << true << "CorvaneLxReprogramDialog::OnBnClickedProgramReader() - case 1 - Connected to App" << true;
    QTest::newRow("nobody answers") << false << "CorvaneLxReprogramDialog::OnBnClickedProgramReader() - case 3- Not "
                                                "connected."
                                    << false;
}

// A bootloader that never answers: the failure is shown, the details box is
// emptied, no worker starts, and the port is back at the reader's settings.
void ReprogramDialogTest::silentBootloader()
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

// The main window's command: the session is suspended while the dialog runs
// modally and resumed after; the dialog's result is returned.
void ReprogramDialogTest::runReprogramDialog()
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

QTEST_MAIN(ReprogramDialogTest)
#include "reprogram_dialog_test.moc"
