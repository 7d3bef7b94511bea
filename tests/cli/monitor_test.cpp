// corvane monitor.
#include <future>
#include <thread>

#include "serial/serial_port.h"
#include "tests/cli/cli_fixture.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

TEST_F(CliTest, MonitorPrintsEachCardReadAsTheLogShowsIt)
{
    StartReader();
    auto run = std::async(std::launch::async, [] { return Corvane({"monitor", "--count", "3", "--timeout", "15"}); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!HostHasAsked() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(HostHasAsked());
    simulator->QueueCardRead(123, 45678);
    simulator->QueueNoise(4);
    ASSERT_TRUE(simulator->WaitUntilQueueEmpty(3000));
    simulator->SetSerialMode(2);
    ASSERT_TRUE(simulator->WaitUntilQueueEmpty(3000));
    simulator->QueueCardRead(1, 1);
    simulator->QueueCardRead(255, 65535);
    const ProcessResult result = run.get();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
        "1ABDD93740" + std::string(14, '0')
            + " | Facility Code: 123 Tag ID: 45678\n"
              "0100060200020B | Facility Code: 1 Tag ID: 1\n"
              "010005FFFFFF03 | Facility Code: 255 Tag ID: 65535\n");
}

TEST_F(CliTest, MonitorEndsAfterItsTimeout)
{
    StartReader();
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult result = Corvane({"monitor", "--timeout", "0.3"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

constexpr const char* kCardOneOne = "1A8080008000000000000000\r\n"; // facility 1, tag 1

TEST_F(MonitorLineTest, ReadsBufferedBeforeItStartedAreNotShown)
{
    Send(kCardOneOne); // waits in the line for whoever opens it next
    auto run = StartMonitor({"--count", "1", "--timeout", "15"});
    ASSERT_TRUE(ToolHasOpened());
    Send("1ABDD93740" + std::string(14, '0') + "\r\n");
    const ProcessResult result = run.get();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "1ABDD93740" + std::string(14, '0') + " | Facility Code: 123 Tag ID: 45678\n");
}

TEST_F(MonitorLineTest, ControlBytesFromTheLineAreShownAsEscapes)
{
    auto run = StartMonitor({"--count", "2", "--timeout", "15"});
    ASSERT_TRUE(ToolHasOpened());
    Send("1\x1B[2J\x07\x9B"
         "31m\r\n"); // clear screen, bell, a C1 escape
    Send(kCardOneOne);
    const ProcessResult result = run.get();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
        "1\\x1B[2J\\x07\\x9B31m\n"
        "1A8080008000000000000000 | Facility Code: 1 Tag ID: 1\n");
}

TEST_F(MonitorLineTest, ALostReaderEndsItWithAFailure)
{
    auto run = StartMonitor({"--timeout", "15"});
    ASSERT_TRUE(ToolHasOpened());
    const std::string device = line.SlavePath();
    line.Close(); // the adapter is pulled
    const ProcessResult result = run.get();
    EXPECT_EQ(result.exitCode, 1); // not the end of its time-out
    EXPECT_EQ(result.err,
        "port: " + kPortName + " " + device + "\ncorvane: lost the reader: " + kPortName
            + " hung up (adapter unplugged or reader gone)\n");
}

// A reader not heard in the monitor's first seconds: a notice on stderr
// (the speed or the port may be wrong), and the monitor listens on.
TEST_F(CliTest, MonitorSaysWhenItHearsNothingAtFirst)
{
    const struct {
        std::uint32_t readerBaud;
        bool notice;
    } cases[] = {{9600, true}, {57600, false}};
    const std::string notice = "corvane: nothing heard from the reader on " + kPortName
        + " at 57600 baud in 2 s: wrong speed (--baud) or port (--port)? Still listening.\n";
    for (const auto& c : cases) {
        ReaderSimulatorOptions options;
        options.configuration.baudRate = c.readerBaud;
        StartReader(options);
        const ProcessResult result = Corvane({"monitor", "--timeout", "2.4"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const std::string portLine = "port: " + kPortName + " " + simulator->SlavePath() + "\n";
        EXPECT_EQ(result.err, portLine + (c.notice ? notice : "")) << c.readerBaud;
        EXPECT_EQ(result.out, "");
    }
}

} // namespace
