// corvane monitor.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "serial/serial_port.h"
#include "tests/cli/cli_fixture.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

// The tool runs on a second thread while this one plays the reader, and the queued noise must
// leave no line in the output. Running into --timeout also gives exit code 0, so a card that went
// missing shows in the compared output and not in the exit code.
TEST_F(CliTest, MonitorPrintsEachCardReadAsTheLogShowsIt)
{
    StartReader();
    auto run = std::async(std::launch::async, [] { return Corvane({"monitor", "--count", "3", "--timeout", "15"}); });
    ASSERT_TRUE(ToolListens());
    simulator->QueueCardRead(123, 45678);
    simulator->QueueNoise(4);
    // The first card has to be out before the mode changes, because its expected line is in the
    // earlier format.
    ASSERT_TRUE(simulator->WaitUntilQueueEmpty(3000));
    simulator->SetSerialMode(2);
    ASSERT_TRUE(simulator->WaitUntilQueueEmpty(3000));
    simulator->QueueCardRead(1, 1);
    simulator->QueueCardRead(255, 65535);
    const ProcessResult result = run.get();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // After 1A come the bits of BDD93740: one leading bit, then 01111011 = 123, then
    // 1011001001101110 = 45678. In the two mode 2 lines the last byte is the low byte of the sum
    // of the six before it: 01+00+06+02+00+02 = 0B, and 01+00+05+FF+FF+FF = 303, which leaves 03.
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
    // The clock started before the process did, so launch time is included and only a lower bound
    // can be checked.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

constexpr const char* kCardOneOne = "1A8080008000000000000000\r\n"; // facility 1, tag 1

TEST_F(MonitorLineTest, ReadsBufferedBeforeItStartedAreNotShown)
{
    Send(kCardOneOne); // waits in the line for whoever opens it next
    auto run = StartMonitor({"--count", "1", "--timeout", "15"});
    // The second card must wait for the open, or it would be dropped with the buffered one. With
    // --count 1, a stale card let through would take the place of the expected line.
    ASSERT_TRUE(ToolHasOpened());
    Send("1ABDD93740" + std::string(14, '0') + "\r\n");
    const ProcessResult result = run.get();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "1ABDD93740" + std::string(14, '0') + " | Facility Code: 123 Tag ID: 45678\n");
}

// Listening is all it does: an adapter that is not a reader gets nothing.
TEST_F(MonitorLineTest, WritesNothingToTheLine)
{
    auto run = StartMonitor({"--count", "1", "--timeout", "15"});
    ASSERT_TRUE(ToolHasOpened());
    Send(kCardOneOne);
    const ProcessResult result = run.get();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "1A8080008000000000000000 | Facility Code: 1 Tag ID: 1\n");
    EXPECT_EQ(WrittenByTool(), "");
}

TEST_F(MonitorLineTest, ControlBytesFromTheLineAreShownAsEscapes)
{
    auto run = StartMonitor({"--count", "2", "--timeout", "15"});
    ASSERT_TRUE(ToolHasOpened());
    // The literal is split after \x9B because a hex escape takes in as many hex digits as follow,
    // and the 3 and 1 of "31m" would become part of it.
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
    // The path is copied while the line is still open, since the expected message needs it after
    // the close.
    const std::string device = line.SlavePath();
    line.Close(); // the adapter is pulled
    const ProcessResult result = run.get();
    EXPECT_EQ(result.exitCode, 1); // not the end of its time-out
    EXPECT_EQ(result.err,
        "port: " + kPortName + " " + device + "\ncorvane: lost the reader: " + kPortName
            + " hung up (adapter unplugged or reader gone)\n");
}

// A reader not heard in the monitor's first seconds: a notice on stderr
// (the speed or the port may be wrong), and the monitor listens on. The
// monitor only listens: a reader at its speed is heard by the card it reads.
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
        // The run outlasts the 2 s after which the notice is due by 0.4 s, so the notice has time
        // to appear before the time-out ends the tool.
        auto run = std::async(std::launch::async, [] { return Corvane({"monitor", "--timeout", "2.4"}); });
        if (!c.notice) {
            ASSERT_TRUE(ToolListens());
            simulator->QueueCardRead(1, 1);
        }
        const ProcessResult result = run.get();
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const std::string portLine = "port: " + kPortName + " " + simulator->SlavePath() + "\n";
        EXPECT_EQ(result.err, portLine + (c.notice ? notice : "")) << c.readerBaud;
        // Output and notice exclude each other here: the 57600 reader's card is printed, and the
        // 9600 reader sends no card.
        EXPECT_EQ(result.out.empty(), c.notice) << result.out;
    }
}

// --trace into a pipe nobody reads: the trace fills it and then takes
// nothing more, and SIGTERM still ends the tool.
TEST_F(CliTest, AStuckTraceOutputDoesNotKeepSigtermFromEndingIt)
{
    ReaderSimulatorOptions noisy;
    noisy.application.streamNoise = true; // a trace line per byte
    StartReader(noisy);
    // Close-on-exec keeps both pipe ends out of the child, apart from the copy that dup2 makes as
    // its stderr.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    // A pipe of 4096 bytes fills far sooner than one of the default size.
    ASSERT_GT(::fcntl(ends[1], F_SETPIPE_SZ, 4096), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string path = CORVANE_CLI_PATH;
    std::string trace = "--trace";
    std::string monitor = "monitor";
    char* argv[] = {path.data(), trace.data(), monitor.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    // The limit is 4000 and not 4096 because small pipe writes go in whole: a trace line that no
    // longer fits leaves the last bytes free. The read end stays open until the child is gone, as
    // closing it would make the blocked writes fail and hide the case under test.
    const bool full = WaitFor(
        [&] {
            int queued = 0;
            return ::ioctl(ends[0], FIONREAD, &queued) == 0 && queued >= 4000;
        },
        kTimeoutMs);
    EXPECT_TRUE(full);
    ::kill(pid, SIGTERM);
    int status = 0;
    // WNOHANG lets the wait give up after 10 s. A child that is still running is then killed and
    // reaped, so that it does not outlive the test.
    const bool ended = WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 10000);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(ends[0]);
    ASSERT_TRUE(ended) << "still running 10 s after SIGTERM";
    // A process that SIGTERM had simply killed would fail here: the tool has to catch the signal
    // and exit by itself.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
