// The simulated reader through its pseudo-terminal, as a host sees it.
#include "tools/sim/reader_simulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "tests/tools/host_line.h"

namespace corvane {
namespace {

using testing::Bytes;
using testing::HostLine;
using Clock = std::chrono::steady_clock;

constexpr int kReplyMs = 3000;   // generous: the reply normally comes within milliseconds
constexpr int kSilenceMs = 400;  // how long silence is watched for

const Bytes kGetConfiguration = {0x10, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00};

Bytes Wire(const CurrentConfigurationMessage& message) { return Bytes(message.Data(), message.Data() + message.FrameSize()); }

Bytes Wire(const SetConfigurationMessage& message) { return Bytes(message.Data(), message.Data() + message.FrameSize()); }

bool WaitFor(const std::function<bool()>& condition)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(kReplyMs);
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class ReaderSimulatorTest : public ::testing::Test {
protected:
    void SetUp() override { StartWith(ReaderSimulatorOptions{}); }

    void StartWith(const ReaderSimulatorOptions& options)
    {
        simulator = std::make_unique<ReaderSimulator>(options);
        ASSERT_TRUE(simulator->Start());
        ASSERT_TRUE(host.Open(simulator->SlavePath(), options.configuration.baudRate));
        Settle();
    }

    // The reader samples the host's speed every few milliseconds; a host
    // writes its first request a timer tick after opening, and so do these tests.
    static void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

    // Writes a request and returns what comes back within the reply time.
    Bytes Ask(const Bytes& request, std::size_t expected, int timeoutMs = kReplyMs)
    {
        EXPECT_TRUE(host.Write(request));
        return host.Read(expected, timeoutMs);
    }

    std::unique_ptr<ReaderSimulator> simulator;
    HostLine host;
};

TEST_F(ReaderSimulatorTest, AnswersGetConfigurationWithTheExactFrame)
{
    const Bytes expected = {0x10, 0x03, 0x00, 0x12, 0x01, 0x01, 0x63, 0x93, 0x01, 0x05, 0x00, 0x00, 0x12,
                            0x34, 0x02, 0x03, 0x01, 0x19, 0x00, 0x00, 0xFA, 0x50, 0x06, 0x40, 0x02, 0x01};
    EXPECT_EQ(Ask(kGetConfiguration, 26), expected);
    EXPECT_EQ(simulator->ReceivedBytes(), kGetConfiguration);
}

TEST_F(ReaderSimulatorTest, SetConfigurationMovesTheReaderToTheNewSpeedAfterTheFrame)
{
    ReaderConfiguration wanted;
    wanted.radioPower = 30;
    wanted.timedInterval = 500;
    wanted.pulseWidth = 100;
    wanted.pulsePeriod = 2000;
    wanted.bufferPeriod = 5;
    wanted.baudRate = 115200;
    wanted.serialMode = 2;
    // Written at the old speed, then the host switches at once, as the session does.
    ASSERT_TRUE(host.Write(Wire(SetConfigurationMessage(wanted))));
    ASSERT_TRUE(host.SetSpeed(115200));
    ASSERT_TRUE(WaitFor([&] { return simulator->LineSpeed() == 115200; }));
    EXPECT_TRUE(host.ReadFor(100).empty()) << "Set Configuration is not answered";

    const ReaderConfiguration applied = simulator->Configuration();
    EXPECT_EQ(applied.radioPower, 30);
    EXPECT_EQ(applied.timedInterval, 500);
    EXPECT_EQ(applied.pulseWidth, 100);
    EXPECT_EQ(applied.pulsePeriod, 2000);
    EXPECT_EQ(applied.bufferPeriod, 5);
    EXPECT_EQ(applied.serialMode, 2);

    // The host re-opens at the new rate and is answered there.
    host.Close();
    ASSERT_TRUE(host.Open(simulator->SlavePath(), 115200));
    Settle();
    EXPECT_EQ(Ask(kGetConfiguration, 26), Wire(simulator->CurrentConfiguration()));
    EXPECT_EQ(simulator->CurrentConfiguration().GetRadioPower(), 30);

    // At the old rate the reader hears only garbage and stays silent.
    ASSERT_TRUE(host.SetSpeed(57600));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(Ask(kGetConfiguration, 26, kSilenceMs).empty());
}

TEST_F(ReaderSimulatorTest, SetConfigurationAtAnotherSpeedIsNotHeard)
{
    ASSERT_TRUE(host.SetSpeed(9600));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // well past the switch
    ReaderConfiguration wanted;
    wanted.radioPower = 40;
    wanted.baudRate = 9600;
    ASSERT_TRUE(host.Write(Wire(SetConfigurationMessage(wanted))));
    ASSERT_TRUE(WaitFor([&] { return simulator->ReceivedBytes().size() == 19; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(simulator->Configuration().radioPower, 25);
    EXPECT_EQ(simulator->LineSpeed(), 57600u);
}

TEST_F(ReaderSimulatorTest, SendsCardReadsInTheCurrentMode)
{
    simulator->QueueCardRead(1, 1);
    const Bytes ascii = host.Read(26, kReplyMs);
    EXPECT_EQ(std::string(ascii.begin(), ascii.end()), "1A8080008000000000000000\r\n");

    simulator->SetSerialMode(2);
    simulator->QueueCardRead(1, 1);
    const Bytes hid = host.Read(16, kReplyMs);
    EXPECT_EQ(std::string(hid.begin(), hid.end()), "0100060200020B\r\n");
    EXPECT_TRUE(host.ReadFor(100).empty());
}

TEST_F(ReaderSimulatorTest, SendsNoiseTheHostIgnores)
{
    simulator->QueueNoise(300);
    const Bytes noise = host.Read(300, kReplyMs);
    ASSERT_EQ(noise.size(), 300u);
    for (std::uint8_t byte : noise) {
        EXPECT_NE(byte, 0x10);
        EXPECT_NE(byte, '0');
        EXPECT_NE(byte, '1');
    }
}

// As a fault the reader sends noise without a pause, and still answers.
TEST_F(ReaderSimulatorTest, StreamsNoiseWithoutPauseAndStillAnswers)
{
    ReaderSimulatorOptions options;
    options.application.streamNoise = true;
    StartWith(options);
    const Bytes first = host.Read(20000, kReplyMs);
    ASSERT_EQ(first.size(), 20000u);
    ASSERT_TRUE(host.Write(kGetConfiguration));
    const Bytes reply = Wire(simulator->CurrentConfiguration());
    Bytes stream;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kReplyMs);
    auto found = stream.end();
    while (found == stream.end() && Clock::now() < deadline) {
        const Bytes more = host.Read(4096, kReplyMs);
        stream.insert(stream.end(), more.begin(), more.end());
        found = std::search(stream.begin(), stream.end(), reply.begin(), reply.end());
    }
    ASSERT_NE(found, stream.end());
    stream.erase(found, found + static_cast<std::ptrdiff_t>(reply.size()));
    stream.insert(stream.end(), first.begin(), first.end());
    for (std::uint8_t byte : stream) {
        ASSERT_TRUE(byte != 0x10 && byte != '0' && byte != '1') << int(byte);
    }
}

TEST_F(ReaderSimulatorTest, StaysSilentAndDropsCardReadsWhileTheSpeedsDiffer)
{
    ASSERT_TRUE(host.SetSpeed(19200));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    simulator->QueueCardRead(7, 7);
    simulator->QueueNoise(10);
    ASSERT_TRUE(simulator->WaitUntilQueueEmpty(kReplyMs));
    EXPECT_EQ(simulator->DroppedCount(), 2u);
    EXPECT_TRUE(Ask(kGetConfiguration, 26, kSilenceMs).empty());

    // Back at the reader's speed: nothing left over, and the reader answers again.
    ASSERT_TRUE(host.SetSpeed(57600));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(host.ReadFor(100).empty());
    EXPECT_EQ(Ask(kGetConfiguration, 26).size(), 26u);
}

TEST_F(ReaderSimulatorTest, PacedOutputTakesTheLinesByteTime)
{
    ReaderSimulatorOptions options;
    options.pace = true;
    host.Close();
    StartWith(options);
    const auto start = Clock::now();
    simulator->QueueNoise(576);  // 576 bytes of 10 bits at 57600 baud: 100 ms on the wire
    ASSERT_EQ(host.Read(576, 5000).size(), 576u);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(95));
}

TEST_F(ReaderSimulatorTest, StartsWithTheConfiguredSpeedAndMode)
{
    ReaderSimulatorOptions options;
    options.configuration.baudRate = 115200;
    options.configuration.serialMode = 2;
    host.Close();
    StartWith(options);
    EXPECT_EQ(simulator->LineSpeed(), 115200u);
    simulator->QueueCardRead(0, 0);
    const Bytes hid = host.Read(16, kReplyMs);
    EXPECT_EQ(std::string(hid.begin(), hid.end()), "01000400000106\r\n");
    EXPECT_EQ(Ask(kGetConfiguration, 26).size(), 26u);
}

// ---- The bootloader behind the pty ----

const Bytes kSwitchToBootloader = {0x10, 0x04, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00};

class BootloaderOverPty : public ReaderSimulatorTest {
protected:
    // The host's side of the hand-over: the switch request at the
    // application's speed, then the line at 57600.
    void EnterBootloader()
    {
        ASSERT_TRUE(host.Write(kSwitchToBootloader));
        ASSERT_TRUE(WaitFor([&] { return simulator->InBootloader(); }));
        ASSERT_TRUE(host.SetSpeed(57600));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string Hex(const Bytes& bytes)
    {
        std::string text;
        char part[4];
        for (std::uint8_t byte : bytes) {
            std::snprintf(part, sizeof part, "%02X ", byte);
            text += part;
        }
        return text;
    }
};

TEST_F(BootloaderOverPty, WritesAndStartsNewFirmwareThatReportsItsCrc)
{
    ReaderSimulatorOptions options;
    options.configuration.baudRate = 115200;
    host.Close();
    StartWith(options);
    EnterBootloader();
    EXPECT_EQ(Hex(Ask({0x7F}, 1)), "79 ");
    EXPECT_EQ(simulator->LineSpeed(), 57600u);
    EXPECT_EQ(Hex(Ask({0x02, 0xFD}, 5)), "79 01 04 35 79 ");
    EXPECT_EQ(Hex(Ask({0x31, 0xCE}, 1)), "79 ");
    EXPECT_EQ(Hex(Ask({0x08, 0x00, 0x00, 0x00, 0x08}, 1)), "79 ");
    EXPECT_EQ(Hex(Ask({0x07, 0x11, 0x22, 0x33, 0x44, 0x55, 0xFF, 0xFF, 0xFF, 0xE9}, 1)), "79 ");
    EXPECT_EQ(Hex(Ask({0x11, 0xEE, 0x08, 0x00, 0x00, 0x00, 0x08, 0x04, 0xFB}, 8)), "79 79 79 11 22 33 44 55 ");
    EXPECT_EQ(Hex(simulator->ReadMemory(0x08000000, 9)), "11 22 33 44 55 FF FF FF FF ");
    EXPECT_EQ(Hex(Ask({0x21, 0xDE, 0x08, 0x00, 0x00, 0x00, 0x08}, 2)), "79 79 ");
    ASSERT_TRUE(WaitFor([&] { return !simulator->InBootloader(); }));

    // Back in the application at the speed it had before, with the new firmware's CRC.
    EXPECT_EQ(simulator->LineSpeed(), 115200u);
    EXPECT_EQ(simulator->FirmwareCrc(), 0xCF616B5Fu);
    ASSERT_TRUE(host.SetSpeed(115200));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const Bytes reply = Ask(kGetConfiguration, 26);
    ASSERT_EQ(reply.size(), 26u);
    EXPECT_EQ(Hex(Bytes(reply.begin() + 10, reply.begin() + 14)), "CF 61 6B 5F ");
}

TEST_F(BootloaderOverPty, StartsInItsBootloaderWhenAsked)
{
    ReaderSimulatorOptions options;
    options.startInBootloader = true;
    host.Close();
    StartWith(options);
    EXPECT_TRUE(simulator->InBootloader());
    // The application does not answer; the bootloader waits for its start byte.
    EXPECT_TRUE(Ask(kGetConfiguration, 1, kSilenceMs).empty());
    EXPECT_EQ(Hex(Ask({0x7F, 0x02, 0xFD}, 6)), "79 79 01 04 35 79 ");
    EXPECT_EQ(Hex(Ask({0x21, 0xDE, 0x08, 0x00, 0x00, 0x00, 0x08}, 2)), "79 79 ");
    ASSERT_TRUE(WaitFor([&] { return !simulator->InBootloader(); }));
    EXPECT_EQ(Ask(kGetConfiguration, 26).size(), 26u);
}

// A late reply, as through a slow adapter, holds back the replies behind
// it: they never overtake one another. Reply 2 (Get ID's) is late here.
TEST_F(BootloaderOverPty, ALateReplyHoldsBackTheRepliesBehindIt)
{
    ReaderSimulatorOptions options;
    options.startInBootloader = true;
    options.bootloader.faults.lateReplyMs = 300;
    options.bootloader.faults.lateFrom = 2;
    options.bootloader.faults.lateCount = 1;
    host.Close();
    StartWith(options);
    EXPECT_EQ(Hex(Ask({0x7F, 0x02, 0xFD, 0x01, 0xFE}, 11)), "79 79 01 04 35 79 79 31 00 00 79 ");
    // The simulator drops a reply from its queue only after writing it, so
    // the host may hold the last byte a moment before the queue is empty.
    EXPECT_TRUE(WaitFor([&] { return !simulator->RepliesPending(); }));
}

// Like the chip's, it measures the speed of the start byte: any standard
// speed up to 115200 baud, which it keeps until it is reset.
TEST_F(BootloaderOverPty, LearnsItsSpeedFromTheStartByte)
{
    struct Case {
        std::uint32_t speed;
        bool heard;
    };
    for (const Case c : {Case{9600, true}, Case{115200, true}, Case{230400, false}}) {
        SCOPED_TRACE(c.speed);
        host.Close();
        StartWith(ReaderSimulatorOptions{});
        ASSERT_TRUE(host.Write(kSwitchToBootloader));
        ASSERT_TRUE(WaitFor([&] { return simulator->InBootloader(); }));
        EXPECT_EQ(simulator->LineSpeed(), 0u); // waiting for its start byte
        ASSERT_TRUE(host.SetSpeed(c.speed));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!c.heard) {
            EXPECT_TRUE(Ask({0x7F}, 1, kSilenceMs).empty());
            EXPECT_EQ(simulator->LineSpeed(), 0u);
            continue;
        }
        EXPECT_EQ(Hex(Ask({0x7F}, 1)), "79 ");
        EXPECT_EQ(simulator->LineSpeed(), c.speed);
        EXPECT_EQ(Hex(Ask({0x7F}, 1)), "1F "); // synchronised already
        EXPECT_EQ(Hex(Ask({0x02, 0xFD}, 5)), "79 01 04 35 79 ");
        simulator->QueueCardRead(1, 1); // the application is not running
        ASSERT_TRUE(simulator->WaitUntilQueueEmpty(kReplyMs));
        EXPECT_EQ(simulator->DroppedCount(), 1u);

        // At another speed it hears nothing now.
        ASSERT_TRUE(host.SetSpeed(57600));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(Ask({0x02, 0xFD}, 1, kSilenceMs).empty());
    }
}

TEST_F(BootloaderOverPty, DropsTheLineAfterTheChosenWriteBlock)
{
    ReaderSimulatorOptions options;
    options.bootloader.faults.vanishAfterWrites = 1;
    host.Close();
    StartWith(options);
    EnterBootloader();
    EXPECT_EQ(Hex(Ask({0x7F, 0x31, 0xCE, 0x08, 0x00, 0x00, 0x00, 0x08, 0x03, 0x01, 0x02, 0x03, 0x04, 0x07}, 4)),
              "79 79 79 79 ");
    ASSERT_TRUE(WaitFor([&] { return !simulator->IsRunning(); }));
    // The host's end of the line is hung up: writes fail and nothing is read.
    EXPECT_FALSE(host.Write({0x7F}));
    EXPECT_TRUE(host.ReadFor(100).empty());
}

TEST_F(BootloaderOverPty, PacesAtElevenBitsPerByte)
{
    ReaderSimulatorOptions options;
    options.pace = true;
    host.Close();
    StartWith(options);
    EnterBootloader();
    EXPECT_EQ(Hex(Ask({0x7F}, 1)), "79 ");
    const auto start = Clock::now();
    // Read 256 bytes: 258 bytes back, 11 bits each at 57600 baud: about 49 ms.
    EXPECT_EQ(Ask({0x11, 0xEE, 0x08, 0x00, 0x00, 0x00, 0x08, 0xFF, 0x00}, 258).size(), 258u);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(45));
}

}  // namespace
}  // namespace corvane
