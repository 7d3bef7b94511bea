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

// Whether the reader has heard a Get Configuration: the tool has opened its port.
inline bool HeardGetConfiguration(const ReaderSimulator& reader)
{
    const auto heard = reader.ReceivedBytes();
    const std::uint8_t get[] = {0x10, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00};
    return std::search(heard.begin(), heard.end(), std::begin(get), std::end(get)) != heard.end();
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

    bool HostHasAsked() { return HeardGetConfiguration(*simulator); }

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

    // Waits for the tool's Get Configuration: from then on its port is open.
    bool ToolHasOpened()
    {
        const std::string get("\x10\x01\x00\x00\x01\x01\x00\x00", 8);
        std::string heard(get.size(), '\0');
        heard.resize(line.ReadExactly(heard.data(), heard.size(), 10000));
        return heard == get;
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
