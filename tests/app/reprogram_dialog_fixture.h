// What the re-program dialog's tests share: the session and the simulated
// reader or a silent line on a pseudo-terminal, registered in a temporary port
// map, the images written for it, and the trace captured.
#pragma once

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
    static void SelectFile(CorvaneLxReprogramDialog& dialog) { dialog.behaviour.OnBnClickedSelectFileButton(); }
    static void ProgramReader(CorvaneLxReprogramDialog& dialog) { dialog.behaviour.OnBnClickedProgramReader(); }
    static ProgrammingProgress& Progress(CorvaneLxReprogramDialog& dialog) { return dialog.behaviour.Progress(); }
    static unsigned TimerId(const CorvaneLxReprogramDialog& dialog) { return dialog.behaviour.TimerId(); }
    static void SetStatus(CorvaneLxReprogramDialog& dialog, const QString& text)
    {
        dialog.behaviour.SetStatus(text.toStdString(), "CorvaneLxReprogramDialogTestAccess::SetStatus()");
    }
    static void ShowDeviceDetails(
        CorvaneLxReprogramDialog& dialog, const Stm32Device& device, const Stm32BootloaderStatus& status)
    {
        dialog.behaviour.ShowDeviceDetails(&device, status);
    }
    static bool StartWorker(CorvaneLxReprogramDialog& dialog, std::function<int(CorvaneLxReprogramDialog*)> body)
    {
        return dialog.behaviour.StartWorker(
            [&dialog, body = std::move(body)](ReprogramBehaviour*) { return body(&dialog); });
    }
};

} // namespace corvane

namespace corvane::testing {

using Access = CorvaneLxReprogramDialogTestAccess;
using Dialog = CorvaneLxReprogramDialog;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kReaderCom = 210;
inline const std::string kPortName = "USB Serial Port (COM210)";
constexpr int kRunDeadlineMs = 120000; // a hand-over, a program and a verify pass, on a loaded machine

inline const QString kReady = "Binary file ready to load onto Corvane LX.";
inline const QString kFailedToUpdate = "Failed to update binary image on Corvane LX.";
inline const QString kFailedToConnect = "Failed to connect to Corvane LX.";

// A vector table that suits the simulated chip (stack pointer 0x2000C000, reset
// handler 0x08000009 just after the table) unless asked otherwise, then bytes
// made from the seed.
inline Bytes Image(std::size_t size, unsigned seed = 7, bool vectorTable = true)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * seed + i / 251) & 0xFF);
    }
    const std::uint8_t vectors[] = {0x00, 0xC0, 0x00, 0x20, 0x09, 0x00, 0x00, 0x08};
    if (vectorTable && size >= 16) {
        std::copy(std::begin(vectors), std::end(vectors), bytes.begin());
    }
    return bytes;
}

// The firmware CRC the simulated reader reports after running an image.
inline std::uint32_t FirmwareCrcOf(Bytes image)
{
    image.resize((image.size() + 3) / 4 * 4, 0xFF);
    return Stm32Flasher::ComputeCrc(0xFFFFFFFF, image.data(), static_cast<std::uint32_t>(image.size()));
}

inline bool Contains(const Bytes& haystack, const Bytes& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

inline const Bytes kGetConfigurationFrame = {0x10, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00};
inline const Bytes kSwitchToBootloaderFrame = {0x10, 0x04, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00};

// The session and what is at the far end of its line: the simulated reader,
// a line nobody answers on, or nothing (the port stays closed).
class Rig {
public:
    explicit Rig(std::string directory) : directory(std::move(directory)) { }

    bool StartReader(const ReaderSimulatorOptions& options = {})
    {
        simulator = std::make_unique<ReaderSimulator>(options);
        return simulator->Start() && RegisterPort(kReaderCom, simulator->SlavePath(), kPortName) && OpenSession()
            && Poll([this] { return session.IsConnectedToApp(); });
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

template <typename T> T* Item(const Dialog& dialog, int id)
{
    return qobject_cast<T*>(dialog.GetDlgItem(id));
}

inline QPushButton* Button(const Dialog& d, int id)
{
    return Item<QPushButton>(d, id);
}
inline QString StatusLine(const Dialog& d)
{
    return Item<QLineEdit>(d, Dialog::kStatusEditId)->text();
}
inline QString Details(const Dialog& d)
{
    return Item<QTextEdit>(d, Dialog::kDeviceDetailsEditId)->toPlainText();
}
inline QProgressBar* Bar(const Dialog& d)
{
    return Item<QProgressBar>(d, Dialog::kProgressBarId);
}
inline HexEdit* HexViewItem(const Dialog& d)
{
    return Item<HexEdit>(d, Dialog::kHexViewId);
}

inline Bytes HexBytes(const Dialog& d)
{
    const HexEdit* view = HexViewItem(d);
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

// A fresh port map and trace for each test; when a test fails, the end of the
// trace tells what went wrong.
class ReprogramDialogFixture {
protected:
    void StartTest()
    {
        portMap = std::make_unique<testing::TempPortMap>();
        trace = std::make_unique<testing::TraceCapture>();
    }

    void EndTest()
    {
        if (QTest::currentTestFailed()) {
            const auto units = trace->Units();
            for (std::size_t i = units.size() > 60 ? units.size() - 60 : 0; i < units.size(); ++i) {
                std::fprintf(stderr, "%s", units[i].c_str());
            }
            std::fprintf(stderr, "\n");
        }
        trace.reset();
        portMap.reset();
    }

    std::unique_ptr<testing::TempPortMap> portMap;
    std::unique_ptr<testing::TraceCapture> trace;
};

} // namespace corvane::testing
