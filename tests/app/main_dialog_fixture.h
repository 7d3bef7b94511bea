// What the main window's tests share: the simulated reader and silent lines
// registered in a temporary port map, the frames the host sent, and the
// user's hand on the window's controls.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <QTimer>

#include "app/corvane_lx_setup_dialog.h"
#include "app/dialog_resources.h"
#include "serial/port_map.h"
#include "tests/common/trace_capture.h"
#include "tools/pty/pseudo_terminal.h"
#include "tools/sim/reader_simulator.h"

namespace corvane::testing {

using Bytes = std::vector<std::uint8_t>;

constexpr int kDeadlineMs = 10000;
constexpr std::uint32_t kReaderCom = 200;
inline const QString kReaderPort = "USB Serial Port (COM200)";

inline void SilentBeep(std::uint32_t, std::uint32_t)
{
}

inline std::string DisplayName(const char* prefix, std::uint32_t com)
{
    return std::string(prefix) + " (COM" + std::to_string(com) + ")";
}

// A simulated reader in the port map under a display name.
class RegisteredReader {
public:
    explicit RegisteredReader(
        ReaderSimulatorOptions options = {}, std::uint32_t com = kReaderCom, const char* prefix = "USB Serial Port")
        : com(com), simulator(options)
    {
        started = simulator.Start() && RegisterPort(com, simulator.SlavePath(), DisplayName(prefix, com));
    }
    ~RegisteredReader()
    {
        UnregisterPort(com);
        simulator.Stop();
    }
    bool Started() const { return started; }
    ReaderSimulator& Simulator() { return simulator; }

private:
    std::uint32_t com;
    ReaderSimulator simulator;
    bool started = false;
};

// A line with nobody on it: a reader that never answers.
class RegisteredLine {
public:
    RegisteredLine(std::uint32_t com, const char* prefix) : com(com)
    {
        started = pty.Open() && RegisterPort(com, pty.SlavePath(), DisplayName(prefix, com));
    }
    ~RegisteredLine() { UnregisterPort(com); }
    bool Started() const { return started; }
    PseudoTerminal& Pty() { return pty; }
    // Everything the host has written so far, collected across calls.
    const Bytes& Received()
    {
        std::uint8_t buffer[256];
        for (std::size_t n; (n = pty.Read(buffer, sizeof buffer, 0)) > 0;) {
            received.insert(received.end(), buffer, buffer + n);
        }
        return received;
    }

private:
    std::uint32_t com;
    PseudoTerminal pty;
    Bytes received;
    bool started = false;
};

template <typename Message> Bytes WireBytes(const Message& message)
{
    return Bytes(message.Data(), message.Data() + message.FrameSize());
}

// The host sends frames only: split its bytes into them.
inline std::vector<Bytes> Frames(const Bytes& wire)
{
    std::vector<Bytes> frames;
    std::size_t at = 0;
    while (at + 8 <= wire.size()) {
        const std::size_t size = 8 + ((wire[at + 2] << 8) | wire[at + 3]);
        if (at + size > wire.size()) {
            break;
        }
        frames.emplace_back(wire.begin() + at, wire.begin() + at + size);
        at += size;
    }
    return frames;
}

inline bool Contains(const Bytes& haystack, const Bytes& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

inline int CountTrace(const testing::TraceCapture& trace, std::string_view text)
{
    const std::vector<std::string> units = trace.Units();
    return static_cast<int>(std::count_if(
        units.begin(), units.end(), [text](const std::string& unit) { return unit.find(text) != std::string::npos; }));
}

template <typename T> T* Item(const CorvaneLxSetupDialog& dialog, int id)
{
    return qobject_cast<T*>(dialog.GetDlgItem(id));
}

inline QComboBox* Combo(const CorvaneLxSetupDialog& d, int id)
{
    return Item<QComboBox>(d, id);
}
inline QPushButton* Button(const CorvaneLxSetupDialog& d, int id)
{
    return Item<QPushButton>(d, id);
}
inline QLineEdit* Edit(const CorvaneLxSetupDialog& d, int id)
{
    return Item<QLineEdit>(d, id);
}
inline QString Text(const CorvaneLxSetupDialog& d, int id)
{
    return Edit(d, id)->text();
}

// The user picks an entry of a list.
inline void Choose(QComboBox* combo, const QString& text)
{
    const int index = combo->findText(text, Qt::MatchExactly);
    QVERIFY2(index >= 0, qPrintable(text));
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// The user replaces a field's text by typing.
inline void Type(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

inline QStringList Entries(const QComboBox* combo)
{
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i) {
        entries << combo->itemText(i);
    }
    return entries;
}

// The entries of the ports a test registered, in list order (the machine's
// own serial ports may be listed too).
inline QStringList TestEntries(const QComboBox* combo)
{
    QStringList entries;
    for (const QString& entry : Entries(combo)) {
        for (const char* com : {"(COM3)", "(COM150)", "(COM200)", "(COM201)", "(COM210)", "(COM250)"}) {
            if (entry.endsWith(QLatin1String(com))) {
                entries << entry;
            }
        }
    }
    return entries;
}

// The pane as lines; logText as the same lines.
inline QStringList PaneLines(const CorvaneLxSetupDialog& d)
{
    const QString text = Item<QPlainTextEdit>(d, kIdLog)->toPlainText();
    return text.isEmpty() ? QStringList() : text.split('\n');
}
inline QStringList LogLines(const CorvaneLxSetupDialog& d)
{
    return d.LogText().isEmpty() ? QStringList() : d.LogText().split("\r\n");
}

inline bool WaitFor(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, kDeadlineMs);
}

// The window shows a reader's configuration: connected, the fields filled.
inline bool WaitForConfiguration(const CorvaneLxSetupDialog& d)
{
    return WaitFor([&d] {
        return Item<QCheckBox>(d, kIdConnected)->isChecked() && !Text(d, kIdRadioPowerEdit).isEmpty() && !d.IsDirty();
    });
}

// Runs `handle` on the first widget of type T to show up modally or as popup.
template <typename T> void WhenShown(std::function<void(T*)> handle)
{
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, handle] {
        T* widget = qobject_cast<T*>(QApplication::activePopupWidget());
        if (widget == nullptr) {
            widget = qobject_cast<T*>(QApplication::activeModalWidget());
        }
        if (widget != nullptr || ++*tries > 500) {
            timer->stop();
            timer->deleteLater();
            if (widget != nullptr) {
                handle(widget);
            }
        }
    });
    timer->start(10);
}

} // namespace corvane::testing
