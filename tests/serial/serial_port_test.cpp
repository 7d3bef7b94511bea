/*
 * Drives one SerialPort against a pseudo-terminal: the host's side is opened through a temporary
 * port map, while the test plays the far end through the master side. The fixture starts the line
 * before each test but leaves the port closed, so a test opens it itself, moves bytes or changes
 * settings, and then looks at results, at the line's termios state and at the captured trace text.
 * Many checks compare whole trace lines, so a change of wording in the port breaks them. Tests
 * that send first and then read with time-out 0 depend on a short settling pause, and those with a
 * helper thread join it before their fatal checks.
 */
#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "serial/custom_line_speed.h"
#include "serial/port_map.h"
#include "serial/serial_device.h"
#include "serial/serial_port.h"
#include "support/debug_trace.h"
#include "tests/common/streaming_peer.h"
#include "tests/common/temp_port_map.h"
#include "tests/common/trace_capture.h"
#include "tools/pty/pseudo_terminal.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

// The number, the "(COM7)" in the display name and the "com7" in DevicePath() have to agree,
// because the port finds its device by the number inside the name.
constexpr std::uint32_t kComNumber = 7;
constexpr const char* kPortName = "Bench Adapter (COM7)";
constexpr const char* kCaller = "Tester()";
// An upper limit for transfers that are expected to succeed. They return once their bytes are
// there, so a large value costs time only when something fails.
constexpr int kGenerousMs = 5000;

// Measured on the steady clock, so a change of the wall clock can't disturb it. The cast drops
// fractions: a wait of 199.9 ms counts as 199 and fails a check for at least 200.
std::int64_t MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Texts must match in full, with their final newline. The cast to an unsigned type lets callers
// compare with 1u without a signed/unsigned warning.
std::size_t CountOf(const std::vector<std::string>& texts, const std::string& text)
{
    return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
}

// A pseudo-terminal registered in a temporary port map as COM7; the port
// under test opens it by its display name.
class SerialPortTest : public ::testing::Test {
protected:
    // A failed ASSERT leaves only the function it stands in. The wrapper makes it a fatal failure
    // of SetUp as well, and the test body is then skipped.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartLine()); }

    // Kept apart from SetUp so that a test can start a fresh line halfway through, as the one that
    // closes pty in each round does. The device is registered second because its path is known
    // only once the pseudo-terminal is open.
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
        // On success the error must have been set to 0; a call that left it alone would show
        // 12345. On failure the value is compared with itself and so passes, which leaves the
        // judgement to the caller through the returned bool.
        EXPECT_EQ(error, opened ? 0u : error);
        return opened;
    }

    // Sends from the far end and gives the bytes time to reach the host's side.
    void SendAndSettle(const std::string& bytes)
    {
        // A failed send ends this helper but not the test that called it, which goes on to its own
        // checks. The pause matters to callers that read with time-out 0, since such a read makes
        // a single attempt.
        ASSERT_TRUE(pty.WriteAll(bytes.data(), bytes.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    std::string ReceiveAtFarEnd(std::size_t length)
    {
        std::string bytes(length, '\0');
        // The string shrinks to the number of bytes that came, so a missing byte shows as a
        // shorter string and a silent line as an empty one.
        bytes.resize(pty.ReadExactly(bytes.data(), length, kGenerousMs));
        return bytes;
    }

    std::string DevicePath() const { return map.Directory() + "/corvane-ports/com7"; }

    // Members are destroyed in reverse order: port closes first, while its line and the map
    // directory still exist, then pty, then map. Moving port up would make it outlive the line it
    // holds. Inside this namespace, testing means corvane::testing.
    testing::TempPortMap map;
    PseudoTerminal pty;
    SerialPort port;
};

TEST_F(SerialPortTest, OpensByDisplayNameAndTracesTheDevice)
{
    testing::TraceCapture trace;
    std::uint32_t error = 99;
    // The display name is what the caller passes and what GetOpenSettings returns, while the trace
    // shows the device path it was resolved to.
    ASSERT_TRUE(port.Open(kCaller, kPortName, 57600, 8, kOneStopBit, kParityNone, false, error));
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(port.IsOpen());
    std::string name;
    std::uint32_t baud = 0;
    ASSERT_TRUE(port.GetOpenSettings(name, baud));
    EXPECT_EQ(name, kPortName);
    EXPECT_EQ(baud, 57600u);
    EXPECT_EQ(port.GetBaudRate(), 57600u);
    EXPECT_EQ(pty.HostBaudRate(), 57600u);

    const std::vector<std::string> texts = trace.Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "SerialPort::Open() - Tester() - opening comm port " + DevicePath() + ".\n");
    // The opened line carries no newline, and regex_match would reject one. The braces ask for
    // exactly eight digits, so a handle such as 0x5 has to be padded to 0x00000005.
    const std::regex opened("SerialPort::Open\\(\\) - Opened: " + DevicePath() +
                            " @ 57600 on handle: 0x[0-9A-F]{8}\\.");
    EXPECT_TRUE(std::regex_match(texts[1], opened)) << texts[1];
}

TEST_F(SerialPortTest, ClosedPortReportsNoSettings)
{
    std::string name = "untouched";
    std::uint32_t baud = 1;
    EXPECT_FALSE(port.GetOpenSettings(name, baud));
    EXPECT_EQ(name, "untouched");
    EXPECT_EQ(baud, 1u);
    EXPECT_EQ(port.GetBaudRate(), 115200u);
    // The second half repeats the question after an open and a close: a port that was open once
    // must refuse just as one that never was.
    ASSERT_TRUE(OpenPort(port));
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(port.GetOpenSettings(name, baud));
}

TEST_F(SerialPortTest, HostMakesTheLineRawWithoutHandshakeAtItsSpeed)
{
    // The cases pair speeds with stop-bit codes. Since the line is left with CSTOPB set each time,
    // the one-stop-bit cases prove that Open clears the flag and the 57600 case that it keeps or
    // sets it.
    const struct {
        std::uint32_t baudRate;
        std::int32_t stopBits;
        bool twoStopBits;
    } cases[] = {{115200, kOneStopBit, false}, {57600, kTwoStopBits, true}, {9600, kOneStopBit, false},
                 {14400, kOneStopBit, false}};  // 14400 has no termios constant
    for (const auto& c : cases) {
        // The far end leaves the line cooked, with every handshake on.
        termios cooked{};
        ASSERT_EQ(tcgetattr(pty.MasterFd(), &cooked), 0);
        cooked.c_iflag |= IXON | IXOFF | IXANY | ICRNL | BRKINT;
        cooked.c_oflag |= OPOST;
        cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
        cooked.c_cflag |= CRTSCTS | CSTOPB;
        cooked.c_cflag &= ~CLOCAL;  // (a pty keeps CREAD whatever is asked)
        cfsetispeed(&cooked, B1200);
        cfsetospeed(&cooked, B1200);
        ASSERT_EQ(tcsetattr(pty.MasterFd(), TCSANOW, &cooked), 0);

        ASSERT_TRUE(OpenPort(port, c.baudRate, c.stopBits)) << c.baudRate;
        termios seen{};
        ASSERT_EQ(tcgetattr(pty.MasterFd(), &seen), 0);
        // The speed is asked of the pseudo-terminal helper and not taken from the termios copy,
        // because 14400 could not be expressed there as a B constant.
        EXPECT_EQ(pty.HostBaudRate(), c.baudRate);
        EXPECT_EQ(seen.c_iflag & (IXON | IXOFF | IXANY | ICRNL | BRKINT), 0u);
        EXPECT_EQ(seen.c_oflag & OPOST, 0u);
        EXPECT_EQ(seen.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(seen.c_cflag & (CRTSCTS | CLOCAL | CREAD | CSIZE), CLOCAL | CREAD | CS8);
        EXPECT_EQ((seen.c_cflag & CSTOPB) != 0, c.twoStopBits) << "stop-bit code " << c.stopBits;
        port.Close();
    }
}

TEST_F(SerialPortTest, OneByteReadWaitsForALateByte)
{
    ASSERT_TRUE(OpenPort(port));
    // A second thread is needed because Read blocks the test's own. The 150 ms delay makes it
    // likely that the read is already waiting when the byte comes, and 5000 ms leaves ample time
    // for it.
    std::thread sender([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        pty.WriteAll("Z", 1);
    });
    std::uint8_t byte = 0;
    EXPECT_TRUE(port.Read(byte, kGenerousMs));
    sender.join();
    EXPECT_EQ(byte, 'Z');
}

TEST_F(SerialPortTest, OneByteReadGivesUpAtTheDeadlineAndStaysOpen)
{
    ASSERT_TRUE(OpenPort(port));
    const Clock::time_point start = Clock::now();
    std::uint8_t byte = 0;
    EXPECT_FALSE(port.Read(byte, 200));
    // Only a lower bound is checked: returning early is an error, while a busy machine may well
    // return late.
    EXPECT_GE(MillisecondsSince(start), 200);
    EXPECT_TRUE(port.IsOpen());  // a quiet line is not a hang-up
}

TEST_F(SerialPortTest, TimeOutZeroMakesOneAttempt)
{
    ASSERT_TRUE(OpenPort(port));
    std::thread sender([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pty.WriteAll("Q", 1);
    });
    std::uint8_t byte = 0;
    char block[4] = {};
    // Nothing has been sent yet at this point, so both calls must come back empty. Reading a
    // time-out of 0 as "wait for ever" would make the first of them return the Q.
    const bool gotByte = port.Read(byte, 0);
    const std::uint32_t blockCount = port.Read(block, sizeof block, 0);
    sender.join();
    EXPECT_FALSE(gotByte);  // a read that kept trying would have had the late byte
    EXPECT_EQ(blockCount, 0u);
    EXPECT_TRUE(port.Read(byte, kGenerousMs));
    EXPECT_EQ(byte, 'Q');
}

TEST_F(SerialPortTest, BlockReadReturnsOnLengthAndShortOnDeadline)
{
    ASSERT_TRUE(OpenPort(port));
    SendAndSettle("ABCDEFGH");
    char block[16] = {};
    Clock::time_point start = Clock::now();
    ASSERT_EQ(port.Read(block, 5, 60000), 5u);
    // Five of the eight waiting bytes satisfy the request at once. Half the deadline is a loose
    // limit, but enough to tell a return on length from a return on time.
    EXPECT_LT(MillisecondsSince(start), 30000);  // did not sit out its deadline
    EXPECT_EQ(std::string(block, 5), "ABCDE");

    start = Clock::now();
    ASSERT_EQ(port.Read(block, 10, 300), 3u);
    EXPECT_GE(MillisecondsSince(start), 300);
    EXPECT_EQ(std::string(block, 3), "FGH");
}

TEST_F(SerialPortTest, TimeOutZeroBlockReadTakesWhatIsWaiting)
{
    ASSERT_TRUE(OpenPort(port));
    SendAndSettle("hello");
    char block[16] = {};
    // The buffer has room for 16 bytes and 5 are waiting. With time-out 0 a short count is the
    // normal result, not an error.
    ASSERT_EQ(port.Read(block, sizeof block, 0), 5u);
    EXPECT_EQ(std::string(block, 5), "hello");
}

TEST_F(SerialPortTest, ByteAndBlockReadsKeepTheOrderOfTheLine)
{
    ASSERT_TRUE(OpenPort(port));
    SendAndSettle("ABCDEF");
    std::uint8_t byte = 0;
    char block[8] = {};
    ASSERT_TRUE(port.Read(byte, 0));
    EXPECT_EQ(byte, 'A');
    // These three bytes may already have left the line along with the A, so the block read has to
    // look in the port's own buffer before it asks the device. Going to the device first would
    // lose or reorder them.
    ASSERT_EQ(port.Read(block, 3, 0), 3u);
    EXPECT_EQ(std::string(block, 3), "BCD");
    ASSERT_TRUE(port.Read(byte, 0));
    EXPECT_EQ(byte, 'E');
    ASSERT_EQ(port.Read(block, sizeof block, 0), 1u);
    EXPECT_EQ(block[0], 'F');
    EXPECT_FALSE(port.Read(byte, 0));
}

TEST_F(SerialPortTest, LongBlockArrivesWhole)
{
    ASSERT_TRUE(OpenPort(port));
    std::string sent(5000, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i) {
        sent[i] = static_cast<char>(i * 7 % 251);
    }
    // The writer runs on its own thread so that the line can be drained while it is filled; 5000
    // bytes may not fit into the line's queues at once.
    std::thread sender([&] { pty.WriteAll(sent.data(), sent.size()); });
    std::string got(sent.size(), '\0');
    const std::uint32_t count = port.Read(got.data(), static_cast<std::uint32_t>(got.size()), kGenerousMs);
    sender.join();
    ASSERT_EQ(count, sent.size());
    EXPECT_EQ(got, sent);
}

TEST_F(SerialPortTest, WriteDeliversEveryByte)
{
    ASSERT_TRUE(OpenPort(port));
    ASSERT_TRUE(port.Write(std::string("\x10\x01\x00\x00\x01\x01\x00\x00", 8)));
    EXPECT_EQ(ReceiveAtFarEnd(8), std::string("\x10\x01\x00\x00\x01\x01\x00\x00", 8));

    // More than the line's queues hold: taken in parts while the far end reads.
    std::string big(300000, '\0');
    // Values run from 0 to 252 and start again, so i = 253 gives 0. A part written twice or left
    // out breaks the sequence, unless its length is a multiple of 253.
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i % 253);
    }
    std::string received;
    std::thread reader([&] { received = ReceiveAtFarEnd(big.size()); });
    const bool written = port.Write(big.data(), static_cast<std::uint32_t>(big.size()));
    reader.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(received.size(), big.size());
    // Compared as a bool so that a mismatch doesn't print two strings of 300000 bytes; the sizes
    // are checked on their own just before.
    EXPECT_TRUE(received == big);
}

TEST_F(SerialPortTest, WriteGivesUpWhenTheFarEndStopsTakingBytes)
{
    ASSERT_TRUE(OpenPort(port, 4000000));
    const std::string flood(4 << 20, 'x');  // the far end never reads
    // The whole flood is offered in one call and nothing drains the line, so the queues fill and
    // Write has to end by itself. Its false means that not everything was taken, though some bytes
    // may have been.
    EXPECT_FALSE(port.Write(flood.data(), static_cast<std::uint32_t>(flood.size())));
    EXPECT_TRUE(port.IsOpen());
}

TEST_F(SerialPortTest, ClosedPortReadsAndWritesNothing)
{
    testing::TraceCapture trace;
    std::uint8_t byte = 0;
    char block[4] = {};
    EXPECT_FALSE(port.Read(byte, 0));
    // The port was never opened, and a one-byte read then says so in the trace. The captured text
    // is cleared afterwards so that the last check covers the three silent calls alone.
    EXPECT_EQ(trace.Texts(), std::vector<std::string>{"SerialPort::Read() - Port not open.\n"});
    trace.Clear();
    EXPECT_EQ(port.Read(block, sizeof block, 100), 0u);
    EXPECT_FALSE(port.Write("x", 1));
    port.PurgeReceiveBuffer();
    EXPECT_TRUE(trace.Texts().empty());
}

TEST_F(SerialPortTest, PurgeTracesEachDiscardedByte)
{
    ASSERT_TRUE(OpenPort(port));
    SendAndSettle("WXYZ");
    std::uint8_t byte = 0;
    // Takes the W, which is why the purge below starts at 0x58, the X. Bytes already fetched and
    // bytes still on the line are then both present, and the purge must empty the two in the order
    // of arrival.
    ASSERT_TRUE(port.Read(byte, 0));  // the rest may sit in the port's own buffer
    SendAndSettle(std::string("\x01\xAB\xFF", 3));
    testing::TraceCapture trace;
    port.PurgeReceiveBuffer();
    EXPECT_EQ(trace.Texts(), (std::vector<std::string>{
                                 "SerialPort::PurgeReceiveBuffer() - Purging 0x58\n",
                                 "SerialPort::PurgeReceiveBuffer() - Purging 0x59\n",
                                 "SerialPort::PurgeReceiveBuffer() - Purging 0x5A\n",
                                 "SerialPort::PurgeReceiveBuffer() - Purging 0x01\n",
                                 "SerialPort::PurgeReceiveBuffer() - Purging 0xAB\n",
                                 "SerialPort::PurgeReceiveBuffer() - Purging 0xFF\n",
                             }));
    EXPECT_FALSE(port.Read(byte, 0));
    EXPECT_TRUE(port.IsOpen());
}

TEST_F(SerialPortTest, PurgeOfALineThatNeverPausesReturnsWhileItStreams)
{
    ASSERT_TRUE(OpenPort(port));
    NullTraceSink quiet; // a trace line per purged byte
    // The previous sink is kept and put back by hand. An early return in between would leave the
    // global sink pointing at a destroyed object, so the checks wait until after it is restored.
    TraceSink* const previous = SetTraceSink(&quiet);
    testing::StreamingPeer peer(pty, 0x55, std::chrono::seconds(5));
    peer.Start();
    port.PurgeReceiveBuffer();
    // Sampled straight after the purge and before Stop, while the answer still means something. A
    // purge that went on until the line fell quiet would return only after the peer's 5 seconds,
    // and this would be false.
    const bool returnedWhileStreaming = peer.Streaming();
    peer.Stop();
    SetTraceSink(previous);
    EXPECT_TRUE(returnedWhileStreaming);
    std::uint8_t byte = 0;
    ASSERT_TRUE(port.Read(byte, 0)); // the rest waits for the next read
    EXPECT_EQ(byte, 0x55);
}

TEST_F(SerialPortTest, OpenOnAnOpenPortClosesItFirst)
{
    ASSERT_TRUE(OpenPort(port));
    testing::TraceCapture trace;
    // Still held, the second open would find the port busy.
    ASSERT_TRUE(OpenPort(port, 57600));
    EXPECT_EQ(pty.HostBaudRate(), 57600u);
    EXPECT_EQ(trace.Texts().size(), 2u);  // opening, opened: no failure
    ASSERT_TRUE(port.Write("ok", 2));
    EXPECT_EQ(ReceiveAtFarEnd(2), "ok");
}

TEST_F(SerialPortTest, SecondOpenerFindsThePortBusy)
{
    ASSERT_TRUE(OpenPort(port));
    {
        SerialPort other;
        testing::TraceCapture trace;
        std::uint32_t error = 0;
        EXPECT_FALSE(other.Open(kCaller, kPortName, 115200, 8, 0, 0, false, error));
        EXPECT_EQ(error, static_cast<std::uint32_t>(EBUSY));
        EXPECT_FALSE(other.IsOpen());
        // The trace also holds the line that announces the attempt, so the failure text is counted
        // rather than compared with the whole list.
        EXPECT_EQ(CountOf(trace.Texts(), std::string("SerialPort::Open() - CreateFile failed on: ") + kPortName +
                                             ", reason: " + std::strerror(EBUSY) + ".\n"),
                  1u);
    }
    // The failed opener took nothing away from the holder.
    ASSERT_TRUE(port.Write("still", 5));
    EXPECT_EQ(ReceiveAtFarEnd(5), "still");
    {
        // Here other is declared outside the fixture, so its destructor runs at the end of this
        // block. No Close is called on it: the open that follows succeeds only if destruction
        // releases the device.
        SerialPort other;
        port.Close();
        EXPECT_TRUE(OpenPort(other));
    }  // destruction closes
    EXPECT_TRUE(OpenPort(port));
}

TEST_F(SerialPortTest, FailedDeviceOpenKeepsNameAndSettings)
{
    ASSERT_TRUE(OpenPort(port, 57600));
    const char* names[] = {
        "Bench Adapter (COM250)",  // no such port
        "Bench Adapter",         // no COM: port 0
        "Bench COM adapter",     // COM without a digit: port 0
    };
    for (const char* name : names) {
        testing::TraceCapture trace;
        std::uint32_t error = 0;
        EXPECT_FALSE(port.Open(kCaller, name, 9600, 7, kTwoStopBits, kParityEven, false, error)) << name;
        EXPECT_EQ(error, static_cast<std::uint32_t>(ENOENT)) << name;
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.GetPortName(), kPortName);
        EXPECT_EQ(port.GetBaudRate(), 57600u);
        EXPECT_EQ(port.GetDataBits(), 8);
        EXPECT_EQ(port.GetStopBits(), kOneStopBit);
        EXPECT_EQ(port.GetParity(), kParityNone);
        const std::vector<std::string> texts = trace.Texts();
        // One line announces the attempt and one reports the failure. The second quotes the name
        // as the caller gave it, since no device was found for it.
        ASSERT_EQ(texts.size(), 2u) << name;
        EXPECT_EQ(texts[1], std::string("SerialPort::Open() - CreateFile failed on: ") + name + ", reason: " +
                                std::strerror(ENOENT) + ".\n");
    }
}

TEST_F(SerialPortTest, FailedConfigurationTakesTheNameButNotTheSettings)
{
    ASSERT_TRUE(OpenPort(port, 57600));
    // Each row has one bad value: speed 0, speed 5000000, 9 data bits, parity code 7, and stop-bit
    // codes 1 and 3. The rest of the row is valid, so a wrongly accepted value can't hide behind
    // another.
    const struct {
        std::uint32_t baudRate;
        std::int32_t dataBits, stopBits, parity;
    } cases[] = {{0, 8, 0, 0},    {5000000, 8, 0, 0}, {9600, 9, 0, 0}, {9600, 8, 0, 7},
                 {9600, 8, 1, 0},  // one and a half stop bits: not to be taken as two
                 {9600, 8, 3, 0}};
    const std::string otherName = "Another label (COM7)";
    for (const auto& c : cases) {
        testing::TraceCapture trace;
        std::uint32_t error = 0;
        EXPECT_FALSE(port.Open(kCaller, otherName, c.baudRate, c.dataBits, c.stopBits, c.parity, false, error));
        EXPECT_EQ(error, static_cast<std::uint32_t>(EINVAL));
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.GetPortName(), otherName);
        EXPECT_EQ(port.GetBaudRate(), 57600u);
        EXPECT_EQ(port.GetDataBits(), 8);
        EXPECT_EQ(port.GetParity(), kParityNone);
        EXPECT_EQ(trace.Texts().back(), "SerialPort::Open() - SetCommState() failed on: " + otherName +
                                            ", reason: " + std::strerror(EINVAL) + ".\n");
        port.PurgeReceiveBuffer();  // nothing held after the failure
        // This open also puts back the usual display name and 57600, so the next row starts from
        // the same state as the first.
        ASSERT_TRUE(OpenPort(port, 57600));  // and the device was let go
    }
}

using ChangeOperation = std::function<bool(SerialPort&, std::uint32_t&)>;

// The port was never opened, and its initial values are 115200, 8 data bits and code 0 for stop
// bits and parity. A change to those values succeeds without opening the port, so a true result
// doesn't mean that it is open.
TEST_F(SerialPortTest, ChangeToTheCurrentValuesDoesNothingEvenWhileClosed)
{
    const ChangeOperation operations[] = {
        [](SerialPort& p, std::uint32_t& e) { return p.ChangeBaudRate("T", 115200, e); },
        [](SerialPort& p, std::uint32_t& e) { return p.ChangeBaudRateAndParity("T", 115200, kParityNone, e); },
        [](SerialPort& p, std::uint32_t& e) { return p.ChangeParity("T", kParityNone, e); },
        [](SerialPort& p, std::uint32_t& e) { return p.ChangeSettings("T", 115200, 8, 0, 0, false, e); },
    };
    for (const ChangeOperation& operation : operations) {
        testing::TraceCapture trace;
        std::uint32_t error = 0;
        EXPECT_TRUE(operation(port, error));
        EXPECT_FALSE(port.IsOpen());
        EXPECT_TRUE(trace.Texts().empty());
    }
}

TEST_F(SerialPortTest, ChangeReopensWithTheNewSettings)
{
    // Each row gives the full settings expected afterwards, including those the call doesn't
    // mention: ChangeParity to Odd must keep 115200. The row that sets 115200 with Mark parity
    // shows that one differing value is enough for a re-open.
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
        // Opens with the defaults again, so a row never builds on the settings left by the one
        // before.
        ASSERT_TRUE(OpenPort(port));
        testing::TraceCapture trace;
        std::uint32_t error = 99;
        EXPECT_TRUE(c.operation(port, error)) << c.trace;
        EXPECT_EQ(error, 0u);
        EXPECT_TRUE(port.IsOpen());
        // Only the speed is confirmed on the line itself; data bits, stop bits and parity are
        // checked through the port's own getters.
        EXPECT_EQ(pty.HostBaudRate(), c.baudRate) << c.trace;
        EXPECT_EQ(port.GetBaudRate(), c.baudRate);
        EXPECT_EQ(port.GetDataBits(), c.dataBits);
        EXPECT_EQ(port.GetStopBits(), c.stopBits);
        EXPECT_EQ(port.GetParity(), c.parity);
        EXPECT_EQ(port.GetPortName(), kPortName);
        const std::vector<std::string> texts = trace.Texts();
        ASSERT_EQ(texts.size(), 3u);  // the change, then the re-open's two lines
        EXPECT_EQ(texts[0], c.trace);
        // The "T" given to the change turns up as the caller in the re-open's trace, so the name
        // has to be passed on to Open.
        EXPECT_EQ(texts[1], "SerialPort::Open() - T - opening comm port " + DevicePath() + ".\n");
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
    EXPECT_FALSE(port.ChangeBaudRate("T", 5000000, error));
    EXPECT_EQ(error, static_cast<std::uint32_t>(EINVAL));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.GetBaudRate(), 115200u);
    // The held speed is still 115200, so the same request is not taken for a change to the current
    // value. It closes nothing this time, since the port is already closed, but it is tried and
    // traced again, which makes two lines.
    EXPECT_FALSE(port.ChangeBaudRate("T", 5000000, error));
    const std::string change = "SerialPort::ChangeBaudRate() - Changing baud rate to 5000000 on Bench Adapter (COM7).\n";
    EXPECT_EQ(CountOf(trace.Texts(), change), 2u);
}

// The line as another program set it up: cooked, handshakes on, a speed
// without a termios constant.
termios CookedLine(int masterFd)
{
    // Starts from the line's present settings and adds to them, so fields not named here stay
    // valid for tcsetattr. The caller sets the speed afterwards.
    termios cooked{};
    tcgetattr(masterFd, &cooked);
    cooked.c_iflag |= IXON | IXOFF | ICRNL | BRKINT;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    cooked.c_cflag |= CRTSCTS | CSTOPB | HUPCL;
    cooked.c_cc[VMIN] = 4;
    cooked.c_cc[VTIME] = 7;
    return cooked;
}

TEST_F(SerialPortTest, LetsTheLineGoWithTheSettingsItFound)
{
    // The uses have to be std::function because each lambda has a type of its own. Their results
    // are ignored here; what counts is the state of the line after each.
    const struct {
        const char* what;
        std::function<void()> use;
    } cases[] = {
        {"open and close", [this] { OpenPort(port, 57600); port.Close(); }},
        {"destruction", [this] { SerialPort other; OpenPort(other, 230400, kTwoStopBits); }},
        {"change, then close",
         [this] {
             std::uint32_t error = 0;
             OpenPort(port, 57600);
             port.ChangeBaudRateAndParity("T", 115200, kParityEven, error);
             port.Close();
         }},
        {"failed change",
         [this] {
             std::uint32_t error = 0;
             OpenPort(port, 57600);
             port.ChangeSettings("T", 57600, 8, kOneAndHalfStopBits, kParityNone, false, error);
         }},
    };
    for (const auto& c : cases) {
        termios cooked = CookedLine(pty.MasterFd());
        ASSERT_EQ(tcsetattr(pty.MasterFd(), TCSANOW, &cooked), 0);
        int error = 0;
        // tcsetattr has just written the speed stored in cooked, so the custom speed must come
        // after it, and before the snapshot that the comparison rests on.
        ASSERT_TRUE(SetCustomLineSpeed(pty.MasterFd(), 14400, error));
        termios before{};
        ASSERT_EQ(tcgetattr(pty.MasterFd(), &before), 0);  // as the line keeps them

        c.use();
        // Holds for the destruction case too, where port is never used and other is gone by the
        // time use() returns.
        ASSERT_FALSE(port.IsOpen()) << c.what;
        termios after{};
        ASSERT_EQ(tcgetattr(pty.MasterFd(), &after), 0);
        EXPECT_EQ(after.c_iflag, before.c_iflag) << c.what;
        EXPECT_EQ(after.c_oflag, before.c_oflag) << c.what;
        EXPECT_EQ(after.c_lflag, before.c_lflag) << c.what;
        EXPECT_EQ(after.c_cflag, before.c_cflag) << c.what;
        EXPECT_EQ(after.c_cc[VMIN], 4) << c.what;
        EXPECT_EQ(after.c_cc[VTIME], 7) << c.what;
        EXPECT_EQ(pty.HostBaudRate(), 14400u) << c.what;
    }
}

TEST_F(SerialPortTest, OpensOnlyTerminals)
{
    const std::string file = map.Directory() + "/not-a-port";
    std::ofstream(file) << "keep";
    // Registers a second entry beside COM7 that points to a device which is not a terminal, for
    // the row that looks it up by display name.
    ASSERT_TRUE(RegisterPort(8, "/dev/null", "Null Bench (COM8)"));
    const struct {
        std::string name;
        int error;
    } cases[] = {
        {file, ENOTTY},
        {map.Directory(), ENOTTY},
        {"/dev/null", ENOTTY},
        {"/dev/zero", ENOTTY},
        {"Null Bench (COM8)", ENOENT},  // a map entry that leads to no terminal does not count
        {map.Directory() + "/missing", ENOENT},
    };
    for (const auto& c : cases) {
        testing::TraceCapture trace;
        std::uint32_t error = 0;
        EXPECT_FALSE(port.Open(kCaller, c.name, 9600, 8, kOneStopBit, kParityNone, false, error)) << c.name;
        EXPECT_EQ(error, static_cast<std::uint32_t>(c.error)) << c.name;
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(trace.Texts().back(), "SerialPort::Open() - CreateFile failed on: " + c.name + ", reason: " +
                                            DeviceErrorText(c.error) + ".\n");
    }
    std::string content;
    // The file is read again only after the loop. An open that truncated it before finding out
    // that it was no terminal would leave an empty line here.
    std::getline(std::ifstream(file), content);
    EXPECT_EQ(content, "keep");
}

TEST_F(SerialPortTest, ADevicePathOpensThatDeviceWhateverTheMapSays)
{
    PseudoTerminal other;
    ASSERT_TRUE(other.Open());
    std::uint32_t error = 0;
    testing::TraceCapture trace;
    // The path is passed where a display name usually goes. It is then the port's name as well,
    // and the trace shows it unchanged.
    ASSERT_TRUE(port.Open(kCaller, other.SlavePath(), 57600, 8, kOneStopBit, kParityNone, false, error));
    EXPECT_EQ(port.GetPortName(), other.SlavePath());
    EXPECT_EQ(trace.Texts().front(),
              "SerialPort::Open() - Tester() - opening comm port " + other.SlavePath() + ".\n");
    ASSERT_TRUE(port.Write("path", 4));
    std::string got(4, '\0');
    got.resize(other.ReadExactly(got.data(), got.size(), kGenerousMs));
    EXPECT_EQ(got, "path");
    EXPECT_EQ(ReceiveAtFarEnd(1), "");  // nothing went to COM7's line
    // A change has only the stored name to re-open by, so that name must be the path; the speed is
    // then checked on the second line, not on COM7's.
    EXPECT_TRUE(port.ChangeBaudRate("T", 9600, error));  // a re-open finds the same device
    EXPECT_EQ(other.HostBaudRate(), 9600u);
}

TEST_F(SerialPortTest, DiscardInputDropsWhatArrivedBefore)
{
    ASSERT_TRUE(OpenPort(port));
    SendAndSettle("stale bytes");
    std::uint8_t byte = 0;
    ASSERT_TRUE(port.Read(byte, 0));  // the rest now sits in the port's own buffer
    SendAndSettle("more");
    testing::TraceCapture trace;
    // Reports one total, where a purge traces byte by byte. The read before it had split the
    // waiting input between the port's buffer and the line, and the 14 (11 - 1 + 4) covers both.
    port.DiscardInput();
    EXPECT_EQ(trace.Texts(),
              std::vector<std::string>{"SerialPort::DiscardInput() - Discarded 14 bytes waiting on Bench Adapter (COM7).\n"});
    EXPECT_FALSE(port.Read(byte, 0));
    SendAndSettle("new");
    char block[8] = {};
    // Exactly three bytes come back, so nothing stale was left in front of them and the port still
    // receives after a discard.
    ASSERT_EQ(port.Read(block, sizeof block, 0), 3u);
    EXPECT_EQ(std::string(block, 3), "new");
    port.Close();
    trace.Clear();
    port.DiscardInput();  // a closed port has nothing to discard
    EXPECT_TRUE(trace.Texts().empty());
}

TEST_F(SerialPortTest, PortClosesItselfWhenTheLineGoesAway)
{
    // The rows cover reads with and without a time-out, a purge and a write. Return values are
    // ignored, because the rule under test is that any of these calls closes the port once the
    // device is gone.
    const struct {
        const char* what;
        std::function<void(SerialPort&)> use;
    } cases[] = {
        {"one-byte read", [](SerialPort& p) { std::uint8_t b = 0; p.Read(b, 2000); }},
        {"one-byte read, time-out 0", [](SerialPort& p) { std::uint8_t b = 0; p.Read(b, 0); }},
        {"block read", [](SerialPort& p) { char b[4]; p.Read(b, sizeof b, 2000); }},
        {"purge", [](SerialPort& p) { p.PurgeReceiveBuffer(); }},
        {"write", [](SerialPort& p) { p.Write("x", 1); }},
    };
    for (const auto& c : cases) {
        // The previous round closed pty, so each round needs a new line, registered again under
        // COM7. The macro stops the test if that fails, which a fatal check inside the helper
        // can't do alone.
        ASSERT_NO_FATAL_FAILURE(StartLine());
        ASSERT_TRUE(OpenPort(port)) << c.what;
        pty.Close();  // the adapter is pulled
        testing::TraceCapture trace;
        c.use(port);
        EXPECT_FALSE(port.IsOpen()) << c.what;
        // The capture starts after the open, and the closing line must appear exactly once, so a
        // call that meets the loss more than once on its way out may not report it twice.
        EXPECT_EQ(CountOf(trace.Texts(), "SerialPort::Close() - Device gone on: Bench Adapter (COM7), closing.\n"), 1u)
            << c.what;
    }
}

}  // namespace
}  // namespace corvane
