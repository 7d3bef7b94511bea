// The reader session against the simulated reader on a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "reader/card_data.h"
#include "reader/halvern_lx_interface.h"
#include "serial/port_map.h"
#include "support/debug_trace.h"
#include "tests/common/temp_port_map.h"
#include "tests/common/trace_capture.h"
#include "tests/common/hex_bytes.h"
#include "tests/common/streaming_peer.h"
#include "tools/sim/reader_simulator.h"

namespace corvane {

// Lets a test set the time and speed of the last traffic and ask about a chosen moment, so the
// thirty-second window can be checked without waiting for it.
struct HalvernLxInterfaceTestAccess {
    static bool HasRecentTrafficAt(HalvernLxInterface& session, std::uint64_t now)
    {
        return session.HasRecentTrafficAt(now);
    }
    // Time and speed are set together, as a pair that describes one piece of traffic.
    static void SetTraffic(HalvernLxInterface& session, std::uint64_t time, std::uint32_t baud)
    {
        session.trafficTime = time;
        session.trafficBaudRate = baud;
    }
    static std::uint64_t TrafficTime(HalvernLxInterface& session) { return session.trafficTime; }
    static std::uint32_t TrafficBaudRate(HalvernLxInterface& session) { return session.trafficBaudRate; }
};

}  // namespace corvane

using namespace corvane;
using corvane::testing::Bytes;
using corvane::testing::FromHex;
using corvane::testing::WireBytes;
using Clock = std::chrono::steady_clock;

namespace {

// The port is registered under this number but opened by the name below, which carries the same
// number in its brackets.
constexpr std::uint32_t kCom = 201;
const std::string kPortName = "USB Serial Port (COM201)";

// Runs a session against a simulated reader. A test calls StartReader first, because that
// registers the port name which Open then looks up, and afterwards drives the session through
// PollUntil or by calling CheckSerialPort itself. Nothing is read or written between those calls,
// so the tests can look at the queue and the state at exact points.
class SessionTest : public ::testing::Test {
protected:
    // The options set the reader's identity and configuration, its baud rate included, before it
    // starts. The simulator must be running before its slave path is registered. ASSERT macros
    // need a function that returns void, which is why this helper and Open have no result.
    void StartReader(ReaderSimulatorOptions options = {})
    {
        simulator = std::make_unique<ReaderSimulator>(options);
        ASSERT_TRUE(simulator->Start());
        ASSERT_TRUE(RegisterPort(kCom, simulator->SlavePath(), kPortName));
    }

    // The rate is the host's side only; the reader keeps the one in its own configuration, and the
    // two must agree for an answer to arrive.
    void Open(std::uint32_t baud = 57600)
    {
        std::string error;
        ASSERT_TRUE(session.OpenSerialPort("SessionTest", kPortName, baud, error)) << error;
    }

    // Polls as the app's timer does (faster) until the condition holds; the
    // reader ids and messages received meanwhile are collected.
    bool PollUntil(const std::function<bool()>& done, int timeoutMs = 5000)
    {
        // The steady clock keeps the limit independent of changes to the system time.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            std::string text;
            // True means that a reader id was completed. Messages do not show in this result and
            // are fetched from the queue below.
            if (session.CheckSerialPort(text)) {
                readerIds.push_back(text);
            }
            ReaderMessage message;
            // One call to CheckSerialPort can finish several frames, so the queue is emptied on
            // each pass.
            while (session.PopReceivedMessage(message)) {
                messages.push_back(message);
            }
            // Tested after collecting, so the condition already sees what this pass received.
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Running out of time is a result, not a failure. Tests that expect silence rely on false
        // here and spend the whole timeout to get it.
        return false;
    }

    // Bytes the reader has heard from the host that begin with the given frame.
    bool ReaderHeard(const Bytes& frame) const
    {
        // Works on one copy, so both iterators belong to the same bytes while the simulator goes
        // on receiving. The frame may lie anywhere in them, so a test that looks for a new request
        // clears the bytes first if the same frame was sent before.
        const auto heard = simulator->ReceivedBytes();
        return std::search(heard.begin(), heard.end(), frame.begin(), frame.end()) != heard.end();
    }

    // Members are destroyed in reverse order: the session goes before the simulator it talks to,
    // and both go while the trace capture and the port map still exist.
    corvane::testing::TempPortMap portMap;
    corvane::testing::TraceCapture trace;
    std::unique_ptr<ReaderSimulator> simulator;
    HalvernLxInterface session;
    std::vector<std::string> readerIds;
    std::vector<ReaderMessage> messages;
};

TEST_F(SessionTest, OpenAsksForTheConfigurationAndTheAnswerConnects)
{
    ReaderSimulatorOptions options;
    options.identity.firmwareCrc = 0xCAFE0001;
    options.configuration.radioPower = 17;
    StartReader(options);
    EXPECT_EQ(session.GetState(), ReaderState::Unopened);
    Open();
    EXPECT_EQ(session.GetState(), ReaderState::Open);
    // Opening only queues the request for the configuration; the next call to CheckSerialPort that
    // finds nothing to read writes it.
    EXPECT_EQ(session.TransmitQueueLength(), 1u);
    EXPECT_TRUE(trace.Contains("HalvernLxInterface::OpenSerialPort() - Changing State from: Unopened to Open."));

    std::string text;
    EXPECT_FALSE(session.CheckSerialPort(text));  // nothing to read: writes the request
    EXPECT_EQ(session.TransmitQueueLength(), 0u);
    ASSERT_TRUE(PollUntil([&] { return !messages.empty(); }));
    EXPECT_TRUE(ReaderHeard(FromHex("10 01 00 00 01 01 00 00")));
    EXPECT_TRUE(trace.Contains("Sending GetConfigurationMessage @ 57600."));
    EXPECT_TRUE(trace.Contains("(8 bytes):  0x10 0x01 0x00 0x00 0x01 0x01 0x00 0x00 "));
    EXPECT_TRUE(trace.Contains("Got valid Current Configuration message from Reader @ 57600"));

    // One request went out, so exactly one answer is expected.
    ASSERT_EQ(messages.size(), 1u);
    const auto& current = std::get<CurrentConfigurationMessage>(messages[0]);
    EXPECT_EQ(current.GetFirmwareCrc(), 0xCAFE0001u);
    EXPECT_EQ(current.GetRadioPower(), 17);
    // It is the answer that moves the state on from Open, not the opening of the port or the
    // sending of the request.
    EXPECT_EQ(session.GetState(), ReaderState::ConnectedToApp);
    EXPECT_TRUE(session.IsConnectedToApp());
    EXPECT_TRUE(session.HasRecentTraffic());
    EXPECT_TRUE(trace.Contains("HalvernLxInterface::CheckSerialPort() - Changing State from: Open to Connected To App."));
}

TEST_F(SessionTest, CardReadsInBothModesWithNoiseBetween)
{
    StartReader();
    Open();
    ASSERT_TRUE(PollUntil([&] { return session.IsConnectedToApp(); }));
    struct Read {
        std::uint8_t mode;
        std::uint8_t facility;
        std::uint16_t tag;
    };
    // Mode 1 gives ASCII records and mode 2 HID records. The values cover the lowest and highest
    // facility and tag, 0 and 0 up to 255 and 65535, and the last entry goes back from mode 2 to
    // mode 1.
    const Read reads[] = {{1, 1, 1}, {1, 123, 45678}, {2, 1, 1}, {2, 255, 65535}, {1, 0, 0}};
    for (const Read& read : reads) {
        simulator->SetSerialMode(read.mode);
        simulator->QueueNoise(5);
        simulator->QueueCardRead(read.facility, read.tag);
        // The queue is drained before the next pass changes the mode, so each read goes out in the
        // mode set for it.
        ASSERT_TRUE(simulator->WaitUntilQueueEmpty(3000));
    }
    // The ids are collected in the order sent, which lets the loop below match them to the reads
    // by index.
    ASSERT_TRUE(PollUntil([&] { return readerIds.size() == std::size(reads); }));
    for (std::size_t i = 0; i < std::size(reads); ++i) {
        std::uint8_t facility = 0;
        std::uint16_t tag = 0;
        // The decoder follows the mode of the read: an ASCII id has 24 characters, a HID id 14.
        const bool decoded = reads[i].mode == 1 ? DecodeAsciiReaderId(AsciiReaderId(readerIds[i]), facility, tag)
                                                : DecodeHidReaderId(HidReaderId(readerIds[i]), facility, tag);
        ASSERT_TRUE(decoded) << readerIds[i];
        EXPECT_EQ(facility, reads[i].facility) << i;
        EXPECT_EQ(tag, reads[i].tag) << i;
        EXPECT_EQ(readerIds[i].size(), reads[i].mode == 1 ? 24u : 14u) << readerIds[i];
    }
    EXPECT_TRUE(trace.Contains("Ignoring byte: 0x"));
    // The id for facility 1 and tag 1 in mode 2 is also compared as text, so a mistake that the
    // simulator and the decoder had in common would still show.
    EXPECT_EQ(readerIds[2], "0100060200020B");
}

TEST_F(SessionTest, ACardReadMidBurstReturnsAtOnceAndTheQueuedMessageWaits)
{
    StartReader();
    Open();
    ASSERT_TRUE(PollUntil([&] { return session.IsConnectedToApp(); }));
    simulator->QueueCardRead(1, 1);
    simulator->QueueCardRead(2, 2);
    ASSERT_TRUE(simulator->WaitUntilQueueEmpty(3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // both records wait in the port
    // The same request already went out when the port was opened. Clearing here makes sure that
    // the last check finds the new one.
    simulator->ClearReceivedBytes();
    session.RequestConfiguration();

    std::string first;
    std::string second;
    // Both records are waiting, yet the call returns with the first and leaves the second for the
    // next call.
    ASSERT_TRUE(session.CheckSerialPort(first));
    EXPECT_EQ(session.TransmitQueueLength(), 1u);  // nothing written in a call that returned a card read
    ASSERT_TRUE(session.CheckSerialPort(second));
    EXPECT_EQ(session.TransmitQueueLength(), 1u);
    std::string none;
    // With no card read left to return, this third call gets as far as writing the queued request.
    EXPECT_FALSE(session.CheckSerialPort(none));
    EXPECT_EQ(session.TransmitQueueLength(), 0u);
    EXPECT_NE(first, second);
    ASSERT_TRUE(PollUntil([&] { return ReaderHeard(WireBytes(GetConfigurationMessage())); }));
}

TEST_F(SessionTest, QueuedMessagesGoOutOnePerCallOldestFirstAndWaitWhileSuspended)
{
    StartReader();
    Open();
    std::string text;
    session.CheckSerialPort(text);  // the open's request
    ASSERT_TRUE(PollUntil([&] { return session.IsConnectedToApp(); }));
    // Drops the request sent by the open, leaving the two configurations as the frames to look
    // for.
    simulator->ClearReceivedBytes();

    ReaderConfiguration a;
    // Powers 10 and 11 make the two frames differ, so their order can be seen on the wire and in
    // the reader's final setting.
    a.radioPower = 10;
    ReaderConfiguration b;
    b.radioPower = 11;
    session.Suspend();
    session.SendConfiguration(SetConfigurationMessage(a));
    session.SendConfiguration(SetConfigurationMessage(b));
    // Suspending holds back writing but not queueing: three calls leave both messages in place.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(session.CheckSerialPort(text));
    }
    EXPECT_EQ(session.TransmitQueueLength(), 2u);
    session.Resume();
    // Each call after Resume writes one message, taking the queue from 2 to 1 and then to 0.
    EXPECT_FALSE(session.CheckSerialPort(text));
    EXPECT_EQ(session.TransmitQueueLength(), 1u);
    EXPECT_FALSE(session.CheckSerialPort(text));
    EXPECT_EQ(session.TransmitQueueLength(), 0u);

    // Searching for the two frames joined together proves that the older went first and that
    // nothing came between them.
    Bytes both = WireBytes(SetConfigurationMessage(a));
    const Bytes second = WireBytes(SetConfigurationMessage(b));
    both.insert(both.end(), second.begin(), second.end());
    ASSERT_TRUE(PollUntil([&] { return ReaderHeard(both); }));
    // The reader ends at 11 because the second configuration is applied after the first.
    ASSERT_TRUE(PollUntil([&] { return simulator->Configuration().radioPower == 11; }));
}

TEST_F(SessionTest, ASetConfigurationWithANewBaudRateMovesPortAndReader)
{
    StartReader();
    Open(57600);
    ASSERT_TRUE(PollUntil([&] { return session.IsConnectedToApp(); }));
    ReaderConfiguration c;
    c.baudRate = 19200;
    session.SendConfiguration(SetConfigurationMessage(c));
    std::string text;
    // One call sends the message at the old speed and then moves the port to the new one. In the
    // other order the reader, still at 57600, would not understand it.
    EXPECT_FALSE(session.CheckSerialPort(text));
    EXPECT_TRUE(trace.Contains("Sending SetConfigurationMessage @ 57600."));
    EXPECT_TRUE(trace.Contains("SerialTransmitVisitor() - Changing baud rate to 19200 after sending configuration message."));
    // The port now runs at 19200, while the opened rate keeps the 57600 passed to the open call.
    EXPECT_EQ(session.Port().GetBaudRate(), 19200u);
    EXPECT_TRUE(session.IsPortOpen());
    EXPECT_EQ(session.GetOpenedBaudRate(), 57600u);
    // The reader changes its speed in its own time, so the test waits for that before asking
    // again.
    ASSERT_TRUE(PollUntil([&] { return simulator->LineSpeed() == 19200; }));

    // The answer to the open is still in the list and would satisfy the wait below at once.
    messages.clear();
    session.RequestConfiguration();
    ASSERT_TRUE(PollUntil([&] { return !messages.empty(); }));
    EXPECT_TRUE(trace.Contains("Got valid Current Configuration message from Reader @ 19200"));

    // The same rate again changes nothing.
    trace.Clear();
    session.SendConfiguration(SetConfigurationMessage(c));
    EXPECT_FALSE(session.CheckSerialPort(text));
    EXPECT_FALSE(trace.Contains("Changing baud rate"));
}

TEST_F(SessionTest, AReaderAtAnotherSpeedStaysSilent)
{
    ReaderSimulatorOptions options;
    options.configuration.baudRate = 9600;
    StartReader(options);
    Open(57600);
    // The condition would end the wait early if anything arrived, so false means a full second of
    // silence.
    EXPECT_FALSE(PollUntil([&] { return !messages.empty() || !readerIds.empty(); }, 1000));
    // A card read sent at 9600 must not come out as an id on a port at 57600 either.
    simulator->QueueCardRead(1, 1);
    EXPECT_FALSE(PollUntil([&] { return !readerIds.empty(); }, 500));
    EXPECT_EQ(session.GetState(), ReaderState::Open);
    EXPECT_FALSE(session.HasRecentTraffic());

    // At the reader's speed it answers.
    std::string error;
    // The same session is opened again without being closed first, and the new speed takes effect.
    ASSERT_TRUE(session.OpenSerialPort("SessionTest", kPortName, 9600, error));
    ASSERT_TRUE(PollUntil([&] { return session.IsConnectedToApp(); }));
}

TEST_F(SessionTest, OpeningAMissingPortFailsWithTheReason)
{
    std::string error;
    // This number was never registered, and the open fails with the system's own reason in the
    // error text.
    EXPECT_FALSE(session.OpenSerialPort("SessionTest", "USB Serial Port (COM9999)", 38400, error));
    EXPECT_EQ(error, "Unable to open: USB Serial Port (COM9999), reason: No such file or directory.");
    // The requested rate is kept even though the open failed.
    EXPECT_EQ(session.GetOpenedBaudRate(), 38400u);
    EXPECT_EQ(session.GetState(), ReaderState::Unopened);
    EXPECT_FALSE(session.IsPortOpen());
    // A marker value: on a closed port the call returns false and must leave the caller's name as
    // it was.
    std::string name = "unchanged";
    std::uint32_t baud = 1;
    EXPECT_FALSE(session.IsSerialPortOpen("Caller()", name, baud));
    EXPECT_EQ(name, "unchanged");
    EXPECT_TRUE(trace.Contains("HalvernLxInterface::IsSerialPortOpen() - Caller() checking is serial port is open, N."));
}

TEST_F(SessionTest, IsSerialPortOpenReportsNameAndRate)
{
    StartReader();
    // A rate other than the usual 57600, so that the value reported must come from this open.
    Open(38400);
    std::string name;
    std::uint32_t baud = 0;
    EXPECT_TRUE(session.IsSerialPortOpen("Caller()", name, baud));
    EXPECT_EQ(name, kPortName);
    EXPECT_EQ(baud, 38400u);
    EXPECT_TRUE(trace.Contains("HalvernLxInterface::IsSerialPortOpen() - Caller() checking is serial port is open, Y."));
}

// The session against a bare pseudo-terminal whose far end the test writes.
class SessionLineTest : public ::testing::Test {
protected:
    // The terminal has to be open before its slave path can be registered. A fatal failure here
    // keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(pty.Open());
        ASSERT_TRUE(RegisterPort(kCom, pty.SlavePath(), kPortName));
    }

    void Open(std::uint32_t baud)
    {
        std::string error;
        ASSERT_TRUE(session.OpenSerialPort("SessionLineTest", kPortName, baud, error)) << error;
    }

    // Sends from the far end and gives the bytes time to reach the host's side.
    void SendAndSettle(const Bytes& bytes)
    {
        ASSERT_TRUE(pty.WriteAll(bytes.data(), bytes.size()));
        // The wait lets the bytes gather at the host's side, so that a single CheckSerialPort call
        // finds them together.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    corvane::testing::TempPortMap portMap;
    corvane::testing::TraceCapture trace;
    PseudoTerminal pty;
    HalvernLxInterface session;
};

// The burst is 26 + 8 + 26 = 60 bytes, and one call has to take it whole. Powers 11 and 12 tell
// the outer two frames apart, so a swapped pair would be noticed.
TEST_F(SessionLineTest, EveryFrameFinishedInOneCallIsQueuedInOrder)
{
    Open(57600);
    ReaderConfiguration first;
    first.radioPower = 11;
    ReaderConfiguration second;
    second.radioPower = 12;
    Bytes burst = WireBytes(CurrentConfigurationMessage(1, 5, 0x1234, 2, 3, false, first));
    const Bytes bootloader = FromHex("10 04 00 00 01 01 00 00");
    burst.insert(burst.end(), bootloader.begin(), bootloader.end());
    const Bytes last = WireBytes(CurrentConfigurationMessage(1, 5, 0x1234, 2, 3, false, second));
    burst.insert(burst.end(), last.begin(), last.end());
    SendAndSettle(burst);

    std::string text = "untouched";
    EXPECT_FALSE(session.CheckSerialPort(text));
    // No reader id was completed, so the caller's text must stay as it was.
    EXPECT_EQ(text, "untouched");
    // Checked after all three frames, the last of which is a current configuration.
    EXPECT_EQ(session.GetState(), ReaderState::ConnectedToApp);
    std::vector<ReaderMessage> received;
    ReaderMessage message;
    while (session.PopReceivedMessage(message)) {
        received.push_back(message);
    }
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(std::get<CurrentConfigurationMessage>(received[0]).GetRadioPower(), 11);
    EXPECT_TRUE(std::holds_alternative<SwitchToBootloaderMessage>(received[1]));
    EXPECT_EQ(std::get<CurrentConfigurationMessage>(received[2]).GetRadioPower(), 12);
}

TEST_F(SessionLineTest, AReaderIdAloneMarksTrafficAndLeavesTheState)
{
    Open(38400);
    std::string text;
    EXPECT_FALSE(session.CheckSerialPort(text)); // writes the open's request
    // Sending the request does not count as traffic; something has to be received.
    EXPECT_FALSE(session.HasRecentTraffic());
    const std::string record = "1ABDD93740" + std::string(14, '0');
    Bytes line(record.begin(), record.end());
    line.push_back('\r');
    line.push_back('\n');
    SendAndSettle(line);

    // The two readings bracket the call, so the stored time can be checked without knowing its
    // exact value.
    const std::uint64_t before = ElapsedMilliseconds();
    ASSERT_TRUE(session.CheckSerialPort(text));
    const std::uint64_t after = ElapsedMilliseconds();
    EXPECT_EQ(text, record);
    // A card read shows that the line is alive but not what the reader is connected to, so the
    // state does not advance.
    EXPECT_EQ(session.GetState(), ReaderState::Open);
    EXPECT_TRUE(session.HasRecentTraffic());
    EXPECT_EQ(HalvernLxInterfaceTestAccess::TrafficBaudRate(session), 38400u);
    const std::uint64_t time = HalvernLxInterfaceTestAccess::TrafficTime(session);
    EXPECT_GE(time, before);
    EXPECT_LE(time, after);
    ReaderMessage message;
    EXPECT_FALSE(session.PopReceivedMessage(message));
}

// Half a record, then the line is opened again (a reader lost and back): the
// next record stands alone instead of finishing the torn one.
TEST_F(SessionLineTest, EachOpenStartsWithAFreshParser)
{
    const std::string record = "1ABDD93740" + std::string(14, '0');
    Open(57600);
    // Sends 12 of the 24 characters and no line end, which leaves the parser in the middle of a
    // record.
    SendAndSettle(Bytes(record.begin(), record.begin() + 12));
    std::string text;
    EXPECT_FALSE(session.CheckSerialPort(text));
    Open(57600);
    Bytes line(record.begin(), record.end());
    line.push_back('\r');
    line.push_back('\n');
    SendAndSettle(line);
    ASSERT_TRUE(session.CheckSerialPort(text));
    // Had the 12 old characters been kept, the id would have been cut at the 25-character limit:
    // those 12 and the first 13 of the new record.
    EXPECT_EQ(text, record);
}

TEST_F(SessionLineTest, AListeningOpenWritesNothing)
{
    std::string error;
    ASSERT_TRUE(session.OpenSerialPortListening("SessionLineTest", kPortName, 57600, error)) << error;
    // The state is the same as after an ordinary open; the difference is that no request is
    // queued.
    EXPECT_EQ(session.GetState(), ReaderState::Open);
    EXPECT_EQ(session.TransmitQueueLength(), 0u);
    std::string text;
    EXPECT_FALSE(session.CheckSerialPort(text));
    char heard[16];
    EXPECT_EQ(pty.Read(heard, sizeof heard, 50), 0u);
}

// A far end that never pauses: each call still returns while it streams,
// and the queued request still goes out.
TEST_F(SessionLineTest, ALineThatNeverPausesDoesNotHoldTheCaller)
{
    Open(57600);
    NullTraceSink quiet; // every ignored byte is a trace line
    // The previous sink is remembered and put back below before quiet goes out of scope; otherwise
    // the trace would be left pointing at a destroyed object.
    TraceSink* const previous = SetTraceSink(&quiet);
    corvane::testing::StreamingPeer peer(pty, 'x', std::chrono::seconds(5));
    peer.Start();
    std::string text;
    // Stays false once a call has returned after the streaming ended, so a call that waits for a
    // pause in the line fails the test.
    bool returnedWhileStreaming = true;
    for (int call = 0; call < 3; ++call) {
        EXPECT_FALSE(session.CheckSerialPort(text));
        returnedWhileStreaming = returnedWhileStreaming && peer.Streaming();
    }
    // The peer is stopped before the sink is restored and before the bytes it heard are examined.
    peer.Stop();
    SetTraceSink(previous);
    EXPECT_TRUE(returnedWhileStreaming);
    EXPECT_EQ(session.TransmitQueueLength(), 0u);
    const Bytes heard = peer.Heard();
    const Bytes request = WireBytes(GetConfigurationMessage());
    EXPECT_NE(std::search(heard.begin(), heard.end(), request.begin(), request.end()), heard.end());
}

TEST(SessionTraffic, RecentTrafficWindowIsThirtySeconds)
{
    HalvernLxInterface session;
    EXPECT_FALSE(session.HasRecentTraffic());
    // A session without traffic is not recent even at time 10, so an unset time must not pass for
    // traffic at time 0.
    EXPECT_FALSE(HalvernLxInterfaceTestAccess::HasRecentTrafficAt(session, 10));
    HalvernLxInterfaceTestAccess::SetTraffic(session, 1000, 57600);
    struct Case {
        std::uint64_t now;
        bool recent;
    };
    // The window leaves out its end: with traffic at 1000, a check at 30999 is still recent and
    // one at 31000 is not.
    const Case cases[] = {{1000, true}, {1000 + 29999, true}, {1000 + 30000, false}, {1000 + 90000, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(HalvernLxInterfaceTestAccess::HasRecentTrafficAt(session, c.now), c.recent) << c.now;
    }
}

TEST(SessionState, NamesAndQueues)
{
    EXPECT_STREQ(ReaderStateName(ReaderState::Unopened), "Unopened");
    EXPECT_STREQ(ReaderStateName(ReaderState::Open), "Open");
    EXPECT_STREQ(ReaderStateName(ReaderState::ConnectedToApp), "Connected To App");
    EXPECT_STREQ(ReaderStateName(ReaderState::ConnectedToBootloader), "Connected To Bootloader");
    // A value outside the enumeration falls back to the name of the unopened state.
    EXPECT_STREQ(ReaderStateName(static_cast<ReaderState>(9)), "Unopened");

    corvane::testing::TraceCapture trace;
    HalvernLxInterface session;
    ReaderMessage message;
    EXPECT_FALSE(session.PopReceivedMessage(message));
    session.PushReceivedMessage(GetConfigurationMessage());
    session.PushReceivedMessage(SwitchToBootloaderMessage());
    // Messages leave in the order they were pushed: index 0 is the configuration request, index 3
    // the switch to bootloader.
    ASSERT_TRUE(session.PopReceivedMessage(message));
    EXPECT_EQ(message.index(), 0u);
    ASSERT_TRUE(session.PopReceivedMessage(message));
    EXPECT_EQ(message.index(), 3u);
    EXPECT_FALSE(session.PopReceivedMessage(message));

    // A message queued while the port is closed is dropped at the next poll.
    session.RequestConfiguration();
    std::string text;
    EXPECT_FALSE(session.CheckSerialPort(text));
    EXPECT_EQ(session.TransmitQueueLength(), 0u);
}

}  // namespace
