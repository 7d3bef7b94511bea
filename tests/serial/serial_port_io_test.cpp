// Tests of SerialPort's reads, writes and purges: deadlines, order, long blocks, a far end that stops taking
// bytes, and what a purge or a discard drops.

#include <gtest/gtest.h>

#include <cerrno>

#include "support/debug_trace.h"
#include "tests/common/streaming_peer.h"
#include "tests/common/trace_capture.h"
#include "tests/serial/serial_port_fixture.h"

namespace corvane {
namespace {

using namespace corvane::testing;

TEST_F(SerialPortTest, OneByteReadWaitsForALateByte)
{
    ASSERT_TRUE(OpenPort(port));
    std::thread sender([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        pty.WriteAll("Z", 1);
    });
    std::uint8_t byte = 0;
    // EXPECT rather than ASSERT: a fatal check would return from the test with the thread still
    // joinable, and destroying such a std::thread ends the whole process.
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
    EXPECT_GE(MillisecondsSince(start), 200);
    EXPECT_TRUE(port.IsOpen()); // a quiet line is not a hang-up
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
    // Both zero-time-out reads run before the sender's 300 ms are up. Their results are kept in
    // locals so that nothing is checked until the thread is joined, and the Q must still be there
    // for the third read.
    const bool gotByte = port.Read(byte, 0);
    const std::uint32_t blockCount = port.Read(block, sizeof block, 0);
    sender.join();
    EXPECT_FALSE(gotByte); // a read that kept trying would have had the late byte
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
    EXPECT_LT(MillisecondsSince(start), 30000); // did not sit out its deadline
    EXPECT_EQ(std::string(block, 5), "ABCDE");

    start = Clock::now();
    // Three of the eight bytes are left, so ten can't be reached: the read sits out its 300 ms and
    // then hands over F, G and H rather than dropping them.
    ASSERT_EQ(port.Read(block, 10, 300), 3u);
    EXPECT_GE(MillisecondsSince(start), 300);
    EXPECT_EQ(std::string(block, 3), "FGH");
}

TEST_F(SerialPortTest, TimeOutZeroBlockReadTakesWhatIsWaiting)
{
    ASSERT_TRUE(OpenPort(port));
    SendAndSettle("hello");
    char block[16] = {};
    ASSERT_EQ(port.Read(block, sizeof block, 0), 5u);
    EXPECT_EQ(std::string(block, 5), "hello");
}

// A one-byte read may take more than one byte off the line, so both kinds of read have to draw on
// the same kept bytes, oldest first. The six bytes come out as A, BCD, E and F, and then nothing
// is left.
TEST_F(SerialPortTest, ByteAndBlockReadsKeepTheOrderOfTheLine)
{
    ASSERT_TRUE(OpenPort(port));
    SendAndSettle("ABCDEF");
    std::uint8_t byte = 0;
    char block[8] = {};
    ASSERT_TRUE(port.Read(byte, 0));
    EXPECT_EQ(byte, 'A');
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
        // The pattern repeats every 251 bytes (i = 35 gives 245, i = 36 gives 1), so a lost
        // stretch shifts what follows unless its length is a multiple of 251. It also runs through
        // values a cooked line would act on, such as carriage return.
        sent[i] = static_cast<char>(i * 7 % 251);
    }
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
    // The length is given because the block holds zero bytes; built from the bare literal, the
    // string would end after its first two.
    ASSERT_TRUE(port.Write(std::string("\x10\x01\x00\x00\x01\x01\x00\x00", 8)));
    EXPECT_EQ(ReceiveAtFarEnd(8), std::string("\x10\x01\x00\x00\x01\x01\x00\x00", 8));

    // More than the line's queues hold: taken in parts while the far end reads.
    std::string big(300000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i % 253);
    }
    std::string received;
    // The reader has to be running alongside Write, which can't hand over the whole block until
    // the far end has made room.
    std::thread reader([&] { received = ReceiveAtFarEnd(big.size()); });
    const bool written = port.Write(big.data(), static_cast<std::uint32_t>(big.size()));
    reader.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(received.size(), big.size());
    EXPECT_TRUE(received == big);
}

TEST_F(SerialPortTest, WriteGivesUpWhenTheFarEndStopsTakingBytes)
{
    ASSERT_TRUE(OpenPort(port, 4000000));
    const std::string flood(4 << 20, 'x'); // the far end never reads
    // Write takes no time-out argument, so coming back at all shows that it has a limit of its
    // own. Giving up on 4 << 20 = 4194304 bytes is reported as false, not treated as a lost
    // device.
    EXPECT_FALSE(port.Write(flood.data(), static_cast<std::uint32_t>(flood.size())));
    EXPECT_TRUE(port.IsOpen());
}

TEST_F(SerialPortTest, ClosedPortReadsAndWritesNothing)
{
    testing::TraceCapture trace;
    std::uint8_t byte = 0;
    char block[4] = {};
    EXPECT_FALSE(port.Read(byte, 0));
    // Of the calls in this test, the one-byte read is the one that traces the closed port; the
    // block read, the write and the purge fail quietly.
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
    ASSERT_TRUE(port.Read(byte, 0)); // the rest may sit in the port's own buffer
    SendAndSettle(std::string("\x01\xAB\xFF", 3));
    testing::TraceCapture trace;
    port.PurgeReceiveBuffer();
    // X, Y and Z are what the one-byte read left behind, so they come before the three later
    // bytes. 0xAB and 0xFF would show extra leading digits if a negative char were widened before
    // formatting.
    EXPECT_EQ(trace.Texts(),
        (std::vector<std::string>{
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
    // The sink is a local object, so the previous one has to be back in place before the test
    // returns. That is why no ASSERT stands between this line and the one that restores it.
    TraceSink* const previous = SetTraceSink(&quiet);
    testing::StreamingPeer peer(pty, 0x55, std::chrono::seconds(5));
    peer.Start();
    port.PurgeReceiveBuffer();
    const bool returnedWhileStreaming = peer.Streaming();
    peer.Stop();
    SetTraceSink(previous);
    EXPECT_TRUE(returnedWhileStreaming);
    std::uint8_t byte = 0;
    ASSERT_TRUE(port.Read(byte, 0)); // the rest waits for the next read
    EXPECT_EQ(byte, 0x55);
}

TEST_F(SerialPortTest, DiscardInputDropsWhatArrivedBefore)
{
    ASSERT_TRUE(OpenPort(port));
    SendAndSettle("stale bytes");
    std::uint8_t byte = 0;
    ASSERT_TRUE(port.Read(byte, 0)); // the rest now sits in the port's own buffer
    SendAndSettle("more");
    testing::TraceCapture trace;
    port.DiscardInput();
    // "stale bytes" is 11 bytes; one was read, which leaves 10, and "more" adds 4. The 14
    // therefore counts both the port's own buffer and the line, in a single trace line.
    EXPECT_EQ(trace.Texts(),
        std::vector<std::string>{"SerialPort::DiscardInput() - Discarded 14 bytes waiting on Bench Adapter (COM7).\n"});
    EXPECT_FALSE(port.Read(byte, 0));
    SendAndSettle("new");
    char block[8] = {};
    ASSERT_EQ(port.Read(block, sizeof block, 0), 3u);
    EXPECT_EQ(std::string(block, 3), "new");
    port.Close();
    trace.Clear();
    port.DiscardInput(); // a closed port has nothing to discard
    EXPECT_TRUE(trace.Texts().empty());
}

} // namespace
} // namespace corvane
