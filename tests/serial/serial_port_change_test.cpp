// Tests of SerialPort's changes of settings (re-opening with them, failing, trying again) and of the port
// closing itself when its line goes away.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "tests/common/trace_capture.h"
#include "tests/serial/serial_port_fixture.h"

namespace corvane {
namespace {

using namespace corvane::testing;

using ChangeOperation = std::function<bool(SerialPort&, std::uint32_t&)>;

// The port has never been opened here, so the values in the calls match the settings it starts
// with. A change to equal values reports success before any opening or tracing, which means true
// from these calls does not imply an open port.
TEST_F(SerialPortTest, ChangeToTheCurrentValuesDoesNothingEvenWhileClosed)
{
    const ChangeOperation operations[] = {
        [](SerialPort& p, std::uint32_t& e) { return p.ChangeBaudRate("T", 115200, e); },
        [](SerialPort& p, std::uint32_t& e) { return p.ChangeBaudRateAndParity("T", 115200, kParityNone, e); },
        [](SerialPort& p, std::uint32_t& e) { return p.ChangeParity("T", kParityNone, e); },
        [](SerialPort& p, std::uint32_t& e) { return p.ChangeSettings("T", 115200, 8, 0, 0, false, e); },
    };
    for (const ChangeOperation& operation : operations) {
        // A fresh capture for each operation ties any unexpected line to the call that wrote it.
        testing::TraceCapture trace;
        std::uint32_t error = 0;
        EXPECT_TRUE(operation(port, error));
        EXPECT_FALSE(port.IsOpen());
        EXPECT_TRUE(trace.Texts().empty());
    }
}

TEST_F(SerialPortTest, ChangeReopensWithTheNewSettings)
{
    // A difference in one value is enough to re-open: the third case keeps 115200 and changes only
    // the parity, yet goes through the same steps as the others.
    const struct {
        ChangeOperation operation;
        const char* trace;
        std::uint32_t baudRate;
        std::int32_t dataBits, stopBits, parity;
    } cases[] = {
        {[](SerialPort& p, std::uint32_t& e) { return p.ChangeBaudRate("T", 57600, e); },
            "SerialPort::ChangeBaudRate() - Changing baud rate to 57600 on Bench Adapter (COM7).\n", 57600, 8, 0, 0},
        {[](SerialPort& p, std::uint32_t& e) { return p.ChangeBaudRateAndParity("T", 57600, kParityEven, e); },
            "SerialPort::ChangeBaudRateAndParity() - Changing baud rate to 57600 and parity to Even on Bench Adapter "
            "(COM7).\n",
            57600, 8, 0, 2},
        {[](SerialPort& p, std::uint32_t& e) { return p.ChangeBaudRateAndParity("T", 115200, kParityMark, e); },
            "SerialPort::ChangeBaudRateAndParity() - Changing baud rate to 115200 and parity to Mark on Bench "
            "Adapter (COM7).\n",
            115200, 8, 0, 3},
        {[](SerialPort& p, std::uint32_t& e) { return p.ChangeParity("T", kParityOdd, e); },
            "SerialPort::ChangeParity() - Changing parity to: Odd on Bench Adapter (COM7).\n", 115200, 8, 0, 1},
        {[](SerialPort& p, std::uint32_t& e) { return p.ChangeSettings("T", 230400, 7, 2, 0, false, e); },
            "SerialPort::ChangeSettings() - Changing settings on Bench Adapter (COM7), baud rate: 230400.\n", 230400, 7,
            2, 0},
    };
    for (const auto& c : cases) {
        // Opening with the defaults puts the port back to 115200, 8 data bits, one stop bit and no
        // parity. Without this, a case would start from the settings the previous one left behind.
        ASSERT_TRUE(OpenPort(port));
        testing::TraceCapture trace;
        // Starts at a value other than 0 so that the check below proves a successful change clears
        // it.
        std::uint32_t error = 99;
        EXPECT_TRUE(c.operation(port, error)) << c.trace;
        EXPECT_EQ(error, 0u);
        EXPECT_TRUE(port.IsOpen());
        // The pseudo-terminal is asked as well as the port, since the port's own record could be
        // updated without the line having taken the new rate.
        EXPECT_EQ(pty.HostBaudRate(), c.baudRate) << c.trace;
        EXPECT_EQ(port.GetBaudRate(), c.baudRate);
        EXPECT_EQ(port.GetDataBits(), c.dataBits);
        EXPECT_EQ(port.GetStopBits(), c.stopBits);
        EXPECT_EQ(port.GetParity(), c.parity);
        // The change calls pass no port name, so the port has to keep the one it was opened with
        // to find the device again.
        EXPECT_EQ(port.GetPortName(), kPortName);
        const std::vector<std::string> texts = trace.Texts();
        ASSERT_EQ(texts.size(), 3u); // the change, then the re-open's two lines
        EXPECT_EQ(texts[0], c.trace);
        EXPECT_EQ(texts[1], "SerialPort::Open() - T - opening comm port " + DevicePath() + ".\n");
        // A round trip to the far end shows that the re-opened port really carries data, beyond
        // reporting itself open.
        ASSERT_TRUE(port.Write("go", 2));
        EXPECT_EQ(ReceiveAtFarEnd(2), "go");
        port.Close();
    }
}

TEST_F(SerialPortTest, FailedChangeLeavesThePortClosedAndIsTriedAgain)
{
    ASSERT_TRUE(OpenPort(port));
    testing::TraceCapture trace;
    std::uint32_t error = 0;
    // MakeLineSettings refuses 5000000, and that refusal reaches the caller as EINVAL. By then the
    // old connection is already given up, so a failed change costs the caller the open port.
    EXPECT_FALSE(port.ChangeBaudRate("T", 5000000, error));
    EXPECT_EQ(error, static_cast<std::uint32_t>(EINVAL));
    EXPECT_FALSE(port.IsOpen());
    // The refused rate must not be recorded. If 5000000 were stored, the second call would find
    // nothing to change and return true with the port still closed; because 115200 stays, it
    // differs again and a real attempt is made.
    EXPECT_EQ(port.GetBaudRate(), 115200u);
    EXPECT_FALSE(port.ChangeBaudRate("T", 5000000, error));
    const std::string change
        = "SerialPort::ChangeBaudRate() - Changing baud rate to 5000000 on Bench Adapter (COM7).\n";
    // Two identical change lines prove that the second call made its own attempt and did not just
    // repeat the earlier failure.
    EXPECT_EQ(CountOf(trace.Texts(), change), 2u);
}

TEST_F(SerialPortTest, PortClosesItselfWhenTheLineGoesAway)
{
    // Results of the calls are ignored on purpose: what counts is that any of these uses notices
    // the loss and closes the port. The read with time-out 0 matters because it must notice
    // without having any time to wait.
    const struct {
        const char* what;
        std::function<void(SerialPort&)> use;
    } cases[] = {
        {"one-byte read",
            [](SerialPort& p) {
                std::uint8_t b = 0;
                p.Read(b, 2000);
            }},
        {"one-byte read, time-out 0",
            [](SerialPort& p) {
                std::uint8_t b = 0;
                p.Read(b, 0);
            }},
        {"block read",
            [](SerialPort& p) {
                char b[4];
                p.Read(b, sizeof b, 2000);
            }},
        {"purge", [](SerialPort& p) { p.PurgeReceiveBuffer(); }},
        {"write", [](SerialPort& p) { p.Write("x", 1); }},
    };
    for (const auto& c : cases) {
        // Each pass pulls the line, so the next needs a new pseudo-terminal, registered again
        // under COM7 in place of the old entry. The macro is needed because a fatal failure inside
        // StartLine leaves only that helper, not this test.
        ASSERT_NO_FATAL_FAILURE(StartLine());
        ASSERT_TRUE(OpenPort(port)) << c.what;
        pty.Close(); // the adapter is pulled
        testing::TraceCapture trace;
        c.use(port);
        EXPECT_FALSE(port.IsOpen()) << c.what;
        // Exactly one line is expected, so a loss that is noticed twice within one call fails as
        // well.
        EXPECT_EQ(CountOf(trace.Texts(), "SerialPort::Close() - Device gone on: Bench Adapter (COM7), closing.\n"), 1u)
            << c.what;
    }
}

} // namespace
} // namespace corvane
