// The corvane tool as a user runs it, against the simulated reader: the
// fixture every command's tests share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "serial/port_map.h"
#include "tests/common/child_process.h"
#include "tests/common/image_files.h"
#include "tests/common/temp_port_map.h"
#include "tests/common/trace_capture.h"
#include "tools/pty/pseudo_terminal.h"
#include "tools/sim/reader_simulator.h"

namespace corvane::testing {

using corvane::testing::ChildProcess;
using corvane::testing::ProcessResult;
using corvane::testing::RunProcess;

constexpr int kTimeoutMs = 20000;
inline const std::string kPortName = "USB Serial Port (COM203)";

inline ProcessResult Corvane(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), CORVANE_CLI_PATH);
    return RunProcess(arguments, kTimeoutMs);
}

// The tool running beside the test, for talking to it while it runs.
inline std::unique_ptr<ChildProcess> StartCorvane(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), CORVANE_CLI_PATH);
    return std::make_unique<ChildProcess>(arguments);
}

// Waits up to timeoutMs for the condition.
template <class Condition> bool WaitFor(Condition condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// What a tool that only listens does right after it has set the line up:
// it throws away what the line held before. A moment covers that.
constexpr auto kListenSettle = std::chrono::milliseconds(30);

// Waits until the tool holds the reader's line at the reader's speed, and
// a moment more: from then on what the reader sends is heard.
inline bool ToolListensTo(const std::vector<const ReaderSimulator*>& readers)
{
    const bool holding = WaitFor(
        [&] {
            return std::all_of(
                readers.begin(), readers.end(), [](const ReaderSimulator* r) { return r->HostHoldsLine(); });
        },
        kTimeoutMs);
    std::this_thread::sleep_for(kListenSettle);
    return holding;
}

class CliTest : public ::testing::Test {
protected:
    void StartReader(ReaderSimulatorOptions options = {})
    {
        simulator = std::make_unique<ReaderSimulator>(options);
        ASSERT_TRUE(simulator->Start());
        ASSERT_TRUE(RegisterPort(203, simulator->SlavePath(), kPortName));
    }

    // Whether the simulator has heard these bytes, waiting for them up to
    // timeoutMs: a tool may exit before the reader has read its last frame.
    bool ReaderHears(const std::vector<std::uint8_t>& bytes, int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto heard = simulator->ReceivedBytes();
            if (std::search(heard.begin(), heard.end(), bytes.begin(), bytes.end()) != heard.end()) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    bool ToolListens() { return ToolListensTo({simulator.get()}); }

    corvane::testing::TempPortMap portMap;
    corvane::testing::TraceCapture trace;
    std::unique_ptr<ReaderSimulator> simulator;
};

// The bytes of a test image: a vector table that suits the simulated chip
// (stack pointer 0x2000C000, reset handler 0x08000009, just after it) when
// the image is long enough to hold it, then i * 13 at offset i.
inline std::vector<std::uint8_t> FirmwareBytes(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 13);
    const std::uint8_t vectors[] = {0x00, 0xC0, 0x00, 0x20, 0x09, 0x00, 0x00, 0x08};
    if (size >= 16) {
        std::copy(std::begin(vectors), std::end(vectors), bytes.begin());
    }
    return bytes;
}

// The far end of the line played by hand, for bytes no reader would send in
// that order.
class MonitorLineTest : public CliTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(line.Open());
        ASSERT_TRUE(RegisterPort(203, line.SlavePath(), kPortName));
    }

    void Send(const std::string& bytes) { ASSERT_TRUE(line.WriteAll(bytes.data(), bytes.size())); }

    // Waits until the tool holds the line at its speed (57600), and the
    // moment it takes to throw away what the line held before.
    bool ToolHasOpened()
    {
        const bool holding
            = WaitFor([this] { return line.IsHeldExclusively() && line.HostBaudRate() == 57600; }, kTimeoutMs);
        std::this_thread::sleep_for(kListenSettle);
        return holding;
    }

    // What the tool wrote to the line so far.
    std::string WrittenByTool()
    {
        std::string heard(4096, '\0');
        heard.resize(line.Read(heard.data(), heard.size(), 0));
        return heard;
    }

    static std::future<ProcessResult> StartMonitor(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "monitor");
        return std::async(std::launch::async, [arguments] { return Corvane(arguments); });
    }

    PseudoTerminal line;
};

// Several readers, each on a COM number of its own, named as USB adapters.
class ManyReadersTest : public CliTest {
protected:
    static std::string NameOf(std::uint32_t com) { return "USB Serial Port (COM" + std::to_string(com) + ")"; }

    // A started reader registered under the number; null when that failed.
    static std::unique_ptr<ReaderSimulator> StartReaderAt(std::uint32_t com, ReaderSimulatorOptions options = {})
    {
        auto reader = std::make_unique<ReaderSimulator>(options);
        if (!reader->Start() || !RegisterPort(com, reader->SlavePath(), NameOf(com))) {
            return nullptr;
        }
        return reader;
    }

    // The reader goes, and its entry with it, as when its adapter is pulled.
    static void Unplug(std::unique_ptr<ReaderSimulator>& reader, std::uint32_t com)
    {
        reader->Stop();
        UnregisterPort(com);
        reader.reset();
    }
};

class FlashTest : public CliTest {
protected:
    std::string WriteImage(std::size_t size, const std::string& name = "firmware.bin")
    {
        const std::string path = portMap.Directory() + "/" + name;
        WriteFileBytes(path, FirmwareBytes(size));
        return path;
    }
};

} // namespace corvane::testing
