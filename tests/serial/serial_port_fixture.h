// What SerialPort's tests share: a pseudo-terminal registered in a temporary
// port map, the port under test opening it by its display name, and the far
// end's reads and writes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "serial/port_map.h"
#include "serial/serial_port.h"
#include "tests/common/temp_port_map.h"
#include "tools/pty/pseudo_terminal.h"

namespace corvane::testing {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kComNumber = 7;
constexpr const char* kPortName = "Bench Adapter (COM7)";
constexpr const char* kCaller = "Tester()";
constexpr int kGenerousMs = 5000;

inline std::int64_t MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

inline std::size_t CountOf(const std::vector<std::string>& texts, const std::string& text)
{
    return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
}

// A pseudo-terminal registered in a temporary port map as COM7; the port
// under test opens it by its display name.
class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartLine()); }

    void StartLine()
    {
        ASSERT_TRUE(pty.Open());
        ASSERT_TRUE(RegisterPort(kComNumber, pty.SlavePath(), kPortName));
    }

    bool OpenPort(SerialPort& target, std::uint32_t baudRate = 115200, std::int32_t stopBits = kOneStopBit,
        std::int32_t parity = kParityNone)
    {
        std::uint32_t error = 12345;
        const bool opened = target.Open(kCaller, kPortName, baudRate, 8, stopBits, parity, false, error);
        EXPECT_EQ(error, opened ? 0u : error);
        return opened;
    }

    // Sends from the far end and gives the bytes time to reach the host's side.
    void SendAndSettle(const std::string& bytes)
    {
        ASSERT_TRUE(pty.WriteAll(bytes.data(), bytes.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    std::string ReceiveAtFarEnd(std::size_t length)
    {
        std::string bytes(length, '\0');
        bytes.resize(pty.ReadExactly(bytes.data(), length, kGenerousMs));
        return bytes;
    }

    std::string DevicePath() const { return map.Directory() + "/corvane-ports/com7"; }

    testing::TempPortMap map;
    PseudoTerminal pty;
    SerialPort port;
};

} // namespace corvane::testing
