// The corvane tool as a user runs it, against the simulated reader: the
// fixture every command's tests share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "serial/port_map.h"
#include "tests/common/child_process.h"
#include "tests/common/image_files.h"
#include "tests/common/temp_port_map.h"
#include "tests/common/trace_capture.h"
#include "tools/sim/reader_simulator.h"

namespace corvane::testing {

using corvane::testing::ProcessResult;
using corvane::testing::RunProcess;

constexpr int kTimeoutMs = 20000;
inline const std::string kPortName = "USB Serial Port (COM203)";

inline ProcessResult Corvane(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), CORVANE_CLI_PATH);
    return RunProcess(arguments, kTimeoutMs);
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

    bool HostHasAsked()
    {
        const auto heard = simulator->ReceivedBytes();
        const std::uint8_t get[] = {0x10, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00};
        return std::search(heard.begin(), heard.end(), std::begin(get), std::end(get)) != heard.end();
    }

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
