// What the tool says when the port or the reader fails it, and usage errors.
#include <future>
#include <thread>

#include "serial/serial_port.h"
#include "tests/cli/cli_fixture.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

// Runs each row of a table against one simulated reader and compares the exit code and the whole
// of stderr, so any change to a message's wording must be made here too.
TEST_F(CliTest, FailuresReadClearly)
{
    ReaderSimulatorOptions options;
    // Neither speed the table tries, 57600 when no --baud is given and 38400 when it is, matches
    // this one, so the last two cases run into their 0.3 s limit.
    options.configuration.baudRate = 9600;
    StartReader(options);
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        // False for COM77 and /dev/null, which fail while opening; true for the two timeouts,
        // where the tool has already named the port on stderr.
        bool opened; // the port line comes first
        std::string err;
    };
    // The speed offered as an example is not the one just tried: after 57600 the message suggests
    // 38400, after 38400 it suggests 57600.
    const Case cases[] = {
        {{"config", "get", "--port", "COM77"}, 1, false,
            "corvane: Unable to open: COM77, reason: No such file or directory. ('corvane ports' lists the ports "
            "present)\n"},
        {{"config", "get", "--port", "/dev/null"}, 1, false,
            "corvane: /dev/null is not a serial port (not a terminal device) ('corvane ports' lists them)\n"},
        {{"config", "get", "--timeout", "0.3"}, 1, true,
            "corvane: no configuration from the reader on " + kPortName
                + " at 57600 baud within 0.3 s. Is it set to another speed? It can be set to 57600, 38400, 19200, "
                  "14400 or 9600 baud: try another with --baud, e.g. --baud 38400. Is it on another port? 'corvane "
                  "ports' lists them. Was it left in its bootloader by an update that did not finish? Then write its "
                  "firmware again with: corvane flash FILE --in-bootloader\n"},
        {{"--baud", "38400", "config", "get", "--timeout", "0.3"}, 1, true,
            "corvane: no configuration from the reader on " + kPortName
                + " at 38400 baud within 0.3 s. Is it set to another speed? It can be set to 57600, 38400, 19200, "
                  "14400 or 9600 baud: try another with --baud, e.g. --baud 57600. Is it on another port? 'corvane "
                  "ports' lists them. Was it left in its bootloader by an update that did not finish? Then write its "
                  "firmware again with: corvane flash FILE --in-bootloader\n"},
    };
    const std::string portLine = "port: " + kPortName + " " + simulator->SlavePath() + "\n";
    for (const Case& c : cases) {
        const ProcessResult result = Corvane(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.err;
        EXPECT_EQ(result.err, (c.opened ? portLine : "") + c.err);
    }
}

// The line hangs up while the tool waits for the answer: that is what it
// says, not a hint about the speed.
TEST_F(MonitorLineTest, AHangUpDuringConfigGetIsReportedAsOne)
{
    const std::string slavePath = line.SlavePath(); // named before the line goes
    // The tool runs on another thread because this one has to play the far end of the line
    // meanwhile. The 15 s limit leaves time for the hang-up to end the wait before the timeout
    // does.
    auto run = std::async(std::launch::async, [] { return Corvane({"config", "get", "--timeout", "15"}); });
    std::string heard(8, '\0');
    // Shrinks the buffer to what really arrived, so a short read fails the comparison below
    // instead of passing as zero bytes.
    heard.resize(line.ReadExactly(heard.data(), heard.size(), kTimeoutMs));
    // The length is given because the request holds zero bytes: without it the string would end
    // after the first two. Seeing the request also proves the tool has opened the port and is
    // waiting when the line closes.
    ASSERT_EQ(heard, std::string("\x10\x01\x00\x00\x01\x01\x00\x00", 8)); // the request
    line.Close(); // the adapter is pulled
    const ProcessResult result = run.get();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
        "port: " + kPortName + " " + slavePath + "\ncorvane: lost the reader: " + kPortName
            + " hung up (adapter unplugged or reader gone) while waiting for its configuration\n");
}

// Output that cannot be written (here a full disk) fails the command, with
// the reason on stderr; the monitor stops at the first read it cannot show.
TEST_F(CliTest, AFailedWriteToStandardOutputFailsTheCommand)
{
    StartReader();
    const auto intoFullDisk = [](std::vector<std::string> arguments) {
        // The shell takes the tool's path as $0 and the rest as "$@", so {"ports"} runs the tool
        // with the one argument ports. Only standard output goes to /dev/full, leaving stderr to
        // be captured, and exec makes the exit code the tool's own.
        arguments.insert(arguments.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full", CORVANE_CLI_PATH});
        return RunProcess(arguments, kTimeoutMs);
    };
    const std::string message = "corvane: cannot write to standard output: No space left on device\n";
    const std::string portLine = "port: " + kPortName + " " + simulator->SlavePath() + "\n";
    for (const std::vector<std::string>& arguments :
        {std::vector<std::string>{"config", "get", "--json"}, {"ports"}, {"config", "get"}}) {
        const ProcessResult result = intoFullDisk(arguments);
        EXPECT_EQ(result.exitCode, 1) << arguments.front();
        // The config commands open the port and name it first; ports has no such line.
        EXPECT_EQ(result.err, (arguments.front() == "config" ? portLine : "") + message) << arguments.front();
    }
    auto run = std::async(std::launch::async, [&] {
        return intoFullDisk({"monitor", "--count", "2", "--timeout", "15"});
    });
    // The card read is queued only after this succeeds, so that the monitor is there to receive
    // it.
    ASSERT_TRUE(ToolListens());
    simulator->QueueCardRead(1, 1); // the first read: not the count, but it cannot be shown
    const ProcessResult result = run.get();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, portLine + message);
}

// Holds the port open in this process while the tool tries to open it too; holder has to live
// until the tool has ended.
TEST_F(CliTest, ABusyPortIsReported)
{
    StartReader();
    SerialPort holder;
    std::uint32_t error = 0;
    ASSERT_TRUE(holder.Open("CliTest", kPortName, 57600, 8, 0, 0, false, error));
    const ProcessResult result = Corvane({"config", "get"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "corvane: Unable to open: " + kPortName + ", reason: Device or resource busy.\n");
}

TEST_F(CliTest, NoAdapterAndUsageErrors)
{
    // Nothing registered: the default port cannot be found.
    ProcessResult result = Corvane({"config", "get"});
    // A failure while running exits with 1, a command line that cannot be used with 2, as the loop
    // below expects.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(
        result.err, "corvane: no USB serial adapter found; name a port with --port ('corvane ports' lists them)\n");
    // No command at all, config without its subcommand, an unknown option, and a value that is not
    // a number.
    for (const std::vector<std::string>& arguments :
        {std::vector<std::string>{}, {"config"}, {"--bogus", "ports"}, {"config", "set", "--radio-power", "x"}}) {
        result = Corvane(arguments);
        // The empty check is needed for the first row: back() on an empty vector is undefined.
        EXPECT_EQ(result.exitCode, 2) << (arguments.empty() ? "" : arguments.back());
    }
}

// Each is refused before the port is opened: nothing reaches the reader.
TEST_F(CliTest, SpeedsAndTimeoutsOutsideTheirRangeAreUsageErrors)
{
    // The commands need a working reader within reach, or the check for received bytes at the end
    // would prove nothing.
    StartReader();
    struct Case {
        std::vector<std::string> arguments;
        const char* err;
    };
    // Covers --baud both before and after the command, and negative, fractional and not-a-number
    // timeouts across several commands.
    const Case cases[] = {
        {{"--baud", "0", "config", "get"},
            "corvane: --baud: 0 is not a speed the reader can be set to (57600, 38400, 19200, 14400, 9600, or auto)\n"},
        {{"config", "get", "--baud", "115200"},
            "corvane: --baud: 115200 is not a speed the reader can be set to (57600, 38400, 19200, 14400, 9600, or "
            "auto)\n"},
        {{"config", "get", "--timeout", "-1"}, "corvane: --timeout: -1 is not a time in seconds from 0 to 10000000\n"},
        {{"config", "set", "--radio-power", "20", "--timeout", "-0.5"},
            "corvane: --timeout: -0.5 is not a time in seconds from 0 to 10000000\n"},
        {{"config", "defaults", "--timeout", "nan"},
            "corvane: --timeout: nan is not a time in seconds from 0 to 10000000\n"},
        {{"monitor", "--timeout", "-3"}, "corvane: --timeout: -3 is not a time in seconds from 0 to 10000000\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = Corvane(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.err;
        // Compares only the first line, newline included, and ignores what follows it. With no
        // newline at all, npos + 1 wraps to 0, the substring is empty and the check fails.
        EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1), c.err);
        EXPECT_EQ(result.out, "");
    }
    // One check after the loop covers all the runs, since nothing clears the record between them.
    EXPECT_TRUE(simulator->ReceivedBytes().empty());
}

// A reader that sends without a pause still ends each command within its
// time limit; its answer is found in the stream.
TEST_F(CliTest, AReaderThatNeverPausesDoesNotHoldTheTool)
{
    ReaderSimulatorOptions options;
    options.application.streamNoise = true;
    StartReader(options);
    constexpr int kEndsWithinMs = 10000; // the tool is killed after this
    // With no --count, the time limit is what ends the monitor, and that counts as success. The
    // empty output below shows that noise is not printed as card reads.
    ProcessResult result = RunProcess({CORVANE_CLI_PATH, "monitor", "--timeout", "1"}, kEndsWithinMs);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    result = RunProcess({CORVANE_CLI_PATH, "config", "get", "--timeout", "5"}, kEndsWithinMs);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("Firmware CRC: 0x00001234\n"), std::string::npos) << result.out;
}

} // namespace
