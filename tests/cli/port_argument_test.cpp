// How --port names a port: a display name, COM<N> in any case, or a device
// path; anything else is a usage error that touches no port.
#include <filesystem>
#include <fstream>

#include "tests/cli/cli_fixture.h"
#include "tools/cli/port_argument.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

// Without a newline, find gives npos and the whole text comes back. The newline itself is left
// out, so callers that compare a full line add it again.
std::string FirstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

// The path from here, beginning with "./" or "../".
std::string RelativePath(const std::string& path)
{
    // From /home/a/build, /dev/pts/3 becomes ../../../dev/pts/3. From /dev it would be the bare
    // pts/3, which gets the "./" in front.
    const std::string relative = std::filesystem::relative(path).string();
    return relative.rfind("../", 0) == 0 ? relative : "./" + relative;
}

// The seven spellings must lead to the one simulated reader. Reading its configuration proves that
// the port was really opened and answered, not just that the argument was accepted.
TEST_F(CliTest, PortIsADisplayNameAComNumberOrAPath)
{
    StartReader();
    const std::string forms[] = {
        kPortName,
        "COM203",
        "com203",
        "Com203",
        simulator->SlavePath(),
        portMap.Directory() + "/corvane-ports/com203", // the map's own entry
        RelativePath(simulator->SlavePath()),
    };
    for (const std::string& port : forms) {
        const ProcessResult result = Corvane({"config", "get", "--port", port, "--timeout", "5"});
        EXPECT_EQ(result.exitCode, 0) << port << ": " << result.err;
        // The version comes first on stdout because config get names its port on stderr.
        EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "Firmware Version: 01.05") << port;
    }
}

// These are near misses of the accepted forms: a trailing letter, a missing bracket, a device name
// without its number. Exit code 2 marks a usage error, while a well-formed port that cannot be
// opened gives 1.
TEST_F(CliTest, AnythingElseIsAUsageErrorThatTouchesNoPort)
{
    StartReader();
    const std::string arguments[] = {
        "COM203x", // not COM203
        "COM 203",
        "203",
        "USB Serial Port",
        "USB Serial Port (COM203",
        "Bridge COM2 (COM203)", // would open COM2
        "tty", // the controlling terminal, not a serial device name
        "tty1",
        "ttyUSB",
        "ttyUSB0/",
    };
    for (const std::string& port : arguments) {
        const ProcessResult result = Corvane({"config", "get", "--port", port});
        EXPECT_EQ(result.exitCode, 2) << port;
        // Just the first line is compared, so whatever usage help follows it may change freely.
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')),
            "corvane: --port: '" + port
                + "' is not a port: give a display name such as 'USB Serial Port (COM5)', COM<N>, a device path, "
                  "or a device name such as ttyUSB0 ('corvane ports' lists them)");
    }
    // One check after the loop covers the ten runs, since a byte sent by any of them would still
    // be in the simulator's record.
    EXPECT_TRUE(simulator->ReceivedBytes().empty());
}

// The paths here are well formed, so the failure comes from looking at what they lead to and the
// exit code is 1, not 2. The whole of stderr is compared, which also shows that no "port:" line is
// printed for a port that was refused.
TEST_F(CliTest, APathMustLeadToATerminal)
{
    StartReader();
    const std::string file = portMap.Directory() + "/notes.txt";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // tool runs.
    std::ofstream(file) << "keep";
    struct Case {
        std::string path;
        std::string err;
    };
    const Case cases[] = {
        {"/dev/null", "corvane: /dev/null is not a serial port (not a terminal device) ('corvane ports' lists them)\n"},
        {file, "corvane: " + file + " is not a serial port (not a terminal device) ('corvane ports' lists them)\n"},
        {portMap.Directory() + "/missing",
            "corvane: " + portMap.Directory() + "/missing: No such file or directory ('corvane ports' lists them)\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = Corvane({"config", "get", "--port", c.path});
        EXPECT_EQ(result.exitCode, 1) << c.path;
        EXPECT_EQ(result.err, c.err);
    }
    // Being given as a port must not truncate or overwrite an ordinary file.
    std::string content;
    std::getline(std::ifstream(file), content);
    EXPECT_EQ(content, "keep");
}

// Only monitor, find, flash, verify, config get and config apply take several ports, never one port twice, and
// --all stands for every adapter on its own: each misuse is a usage error
// that touches no port.
TEST_F(CliTest, SeveralPortsOnlyWhereTheyFitAndNeverOnePortTwice)
{
    StartReader();
    const std::string once = "corvane: --port may be given only once for this command (monitor, find, flash, "
                             "verify, config get and config apply take several)";
    // Options count wherever they stand, before or after the command. Two ports are the same when
    // they lead to the same device, not when their text matches: COM203 equals com203, and the
    // display name equals the device path. A --port takes a single value, so in the last case
    // COM204 is read as the command.
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{"--port", "COM203", "--port", "COM204", "config", "set", "--radio-power", "20"}, once},
        {{"--port", "COM203", "config", "defaults", "--port", "COM204"}, once},
        {{"--port", "COM203", "monitor", "--port", "com203"},
            "corvane: --port: 'COM203' and 'com203' name the same port"},
        {{"--port", kPortName, "--port", simulator->SlavePath(), "config", "get"},
            "corvane: --port: '" + kPortName + "' and '" + simulator->SlavePath() + "' name the same port"},
        {{"--port", "COM203", "monitor", "--all"},
            "corvane: --all takes every USB serial adapter: give it without --port"},
        {{"config", "get", "--all", "--port", "COM203"},
            "corvane: --all takes every USB serial adapter: give it without --port"},
        {{"--port", "COM203", "COM204", "monitor"},
            "corvane: unknown command 'COM204'; the commands are config, ports, monitor, flash, verify, read, "
            "unprotect and find"},
    };
    for (const auto& c : cases) {
        const ProcessResult result = Corvane(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.err;
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.err);
        EXPECT_EQ(result.out, "");
    }
    // The simulator stands behind COM203, which most of the cases name, so a command that went
    // ahead in spite of the error would have left bytes here.
    EXPECT_TRUE(simulator->ReceivedBytes().empty());
}

// A device name stands for the node under /dev.
TEST_F(CliTest, ADeviceNameIsTheNodeUnderDev)
{
    StartReader();
    const ProcessResult result = Corvane({"config", "get", "--port", "ttyUSB97"});
    // Exit code 1 and not 2: the name was accepted and turned into a path, and the open failed
    // afterwards. The test counts on the machine having no ttyUSB97.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "corvane: /dev/ttyUSB97: No such file or directory ('corvane ports' lists them)\n");
    EXPECT_TRUE(simulator->ReceivedBytes().empty());
}

// Whatever the command, the port it used is named once, with its display
// name and device: on stdout for a report, on stderr where stdout is data.
TEST_F(CliTest, EachCommandNamesThePortItUsed)
{
    StartReader();
    const std::string line = "port: " + kPortName + " " + simulator->SlavePath() + "\n";
    struct Case {
        std::vector<std::string> arguments;
        bool onStandardError;
    };
    // Some cases give no --port, so a port the tool picked by itself has to be named as well.
    // Output of config get and monitor is data, which puts the line on stderr; config set and
    // config defaults print a report, which puts it on stdout. A time-out of 0 ends the monitor
    // without a card.
    const Case cases[] = {
        {{"config", "get"}, true},
        {{"config", "get", "--json", "-p", "com203"}, true},
        {{"config", "get", "--port", simulator->SlavePath()}, true},
        {{"monitor", "--timeout", "0"}, true},
        {{"config", "set", "--radio-power", "20"}, false},
        {{"config", "defaults"}, false},
    };
    for (const Case& c : cases) {
        const ProcessResult result = Corvane(c.arguments);
        EXPECT_EQ(result.exitCode, 0) << c.arguments[1] << result.err;
        // FirstLine drops the newline, so it is put back before the comparison.
        EXPECT_EQ(FirstLine(c.onStandardError ? result.err : result.out) + "\n", line) << c.arguments[1];
        // The other stream must not carry the line, or a consumer of the data would find it mixed
        // in.
        EXPECT_EQ((c.onStandardError ? result.out : result.err).find("port: "), std::string::npos) << c.arguments[1];
    }
}

// -p and -b stand for --port and --baud; CORVANE_PORT names the port when
// --port does not.
TEST_F(CliTest, ShortFormsAndTheEnvironmentNameThePort)
{
    ReaderSimulatorOptions slow;
    // At a speed other than the default, a successful read proves that -b was taken into account
    // and not just parsed.
    slow.configuration.baudRate = 19200;
    StartReader(slow);
    struct Case {
        std::vector<std::string> arguments;
        const char* environment; // CORVANE_PORT, or null
        int exitCode;
        std::string err;
    };
    const std::string used = "port: " + kPortName + " " + simulator->SlavePath() + "\n";
    // Both the separate form (-p COM203) and the attached one (-pCOM203) are covered. With COM77
    // on the command line and the working COM203 in the environment, the run must fail: --port
    // wins, with no falling back. Errors caused by the variable begin with CORVANE_PORT, so the
    // user knows where the bad value came from.
    const Case cases[] = {
        {{"-p", "COM203", "-b", "19200", "config", "get"}, nullptr, 0, used},
        {{"config", "get", "-pCOM203", "-b19200"}, nullptr, 0, used},
        {{"config", "get", "-b", "19200"}, "COM203", 0, used},
        {{"config", "get", "-b", "19200", "--port", "COM77"}, "COM203", 1,
            "corvane: Unable to open: COM77, reason: No such file or directory. ('corvane ports' lists the ports "
            "present)\n"},
        {{"config", "get", "-b", "19200"}, "COM99x", 2,
            "corvane: CORVANE_PORT: 'COM99x' is not a port: give a display name such as 'USB Serial Port (COM5)', "
            "COM<N>, a device path, or a device name such as ttyUSB0 ('corvane ports' lists them)\n"},
        {{"config", "get", "-b", "19200"}, "/dev/null", 1,
            "corvane: CORVANE_PORT: /dev/null is not a serial port (not a terminal device) ('corvane ports' lists "
            "them)\n"},
    };
    for (const Case& c : cases) {
        // The variable is set in the test's own process for the tool to inherit, and removed right
        // after the run so that the cases with null start without it.
        if (c.environment != nullptr) {
            ::setenv("CORVANE_PORT", c.environment, 1);
        }
        const ProcessResult result = Corvane(c.arguments);
        ::unsetenv("CORVANE_PORT");
        EXPECT_EQ(result.exitCode, c.exitCode) << c.err;
        // On success the port line is the whole of stderr; on failure the error is, with no port
        // line.
        EXPECT_EQ(result.err, c.err);
    }
}

// Commands that change the reader do not pick one of several adapters; those
// that only read take the first. Refused, nothing reaches either reader.
TEST_F(ManyReadersTest, CommandsThatChangeTheReaderRefuseToChooseBetweenAdapters)
{
    auto first = StartReaderAt(203);
    auto second = StartReaderAt(204);
    ASSERT_TRUE(first && second);
    const std::string image = portMap.Directory() + "/firmware.bin";
    // The image has to exist, so that flash is refused for the choice of port and not for a
    // missing file.
    WriteFileBytes(image, FirmwareBytes(64));
    const std::string refusal = "corvane: more than one USB serial adapter is present; name the port with --port (or "
                                "CORVANE_PORT):\n  "
        + NameOf(203) + "\n  " + NameOf(204) + "\n";
    const std::vector<std::string> changing[] = {
        {"config", "set", "--radio-power", "20"},
        {"config", "defaults"},
        {"flash", image},
    };
    for (const std::vector<std::string>& arguments : changing) {
        // No port is named here. Both adapters are listed in the refusal, so the user can copy a
        // name from it.
        const ProcessResult result = Corvane(arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments[1];
        EXPECT_EQ(result.err, refusal) << arguments[1];
        EXPECT_EQ(result.out, "") << arguments[1];
    }
    EXPECT_TRUE(first->ReceivedBytes().empty());
    EXPECT_TRUE(second->ReceivedBytes().empty());

    // Named, it goes ahead; reading takes the first adapter.
    EXPECT_EQ(Corvane({"config", "set", "--radio-power", "20", "--port", "COM204"}).exitCode, 0);
    // Radio power 20 is found on the second reader, the one that was named.
    EXPECT_EQ(second->Configuration().radioPower, 20);
    ::setenv("CORVANE_PORT", "COM204", 1);
    // Here the environment does the naming. The variable has to be gone again before the config
    // get below, which would otherwise use COM204 instead of taking the first adapter.
    const ProcessResult named = Corvane({"config", "defaults"});
    ::unsetenv("CORVANE_PORT");
    EXPECT_EQ(named.exitCode, 0) << named.err;
    // The value moves from the 20 set above to 25, so the defaults really were applied to this
    // reader.
    EXPECT_EQ(second->Configuration().radioPower, 25);
    const ProcessResult read = Corvane({"config", "get"});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(FirstLine(read.err), "port: " + NameOf(203) + " " + first->SlavePath());
}

// The way back after a failed update names the adapter by its by-id link,
// which survives a re-plug; without one, by the --port given.
TEST(RecoveryPort, IsTheByIdLinkWhereThereIsOne)
{
    // Builds one of three situations: null gives a port that is no USB adapter, an empty string a
    // USB adapter without a by-id link, and other text an adapter with that link.
    const auto port = [](const char* byId) {
        PortDetails details;
        details.port = {33, "USB Serial Port (COM33)", "/dev/ttyUSB0"};
        if (byId != nullptr) {
            details.usb = UsbAdapter{"0403", "6001", "A10K", byId};
        }
        return details;
    };
    const std::string link = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0";
    // The link wins even over a --port that was given, as COM33 or ttyUSB0 may lead elsewhere
    // after a re-plug. Without a link the given text comes back unchanged, and with nothing given
    // and nothing listed the result is empty.
    const struct {
        const char* name;
        std::string given;
        std::optional<PortDetails> details;
        std::string argument;
    } cases[] = {
        {"by-id over a COM number", "COM33", port(link.c_str()), link},
        {"by-id without --port", "", port(link.c_str()), link},
        {"adapter without a link", "COM33", port(""), "COM33"},
        {"no adapter", "/dev/ttyS0", port(nullptr), "/dev/ttyS0"},
        {"not listed, none given", "", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::RecoveryPortArgument(c.given, c.details), c.argument) << c.name;
    }
}

} // namespace
