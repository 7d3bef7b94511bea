// How --port names a port: a display name, COM<N> in any case, or a device
// path; anything else is a usage error that touches no port.
#include <filesystem>
#include <fstream>

#include "tests/cli/cli_fixture.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

// The path from here, beginning with "./" or "../".
std::string RelativePath(const std::string& path)
{
    const std::string relative = std::filesystem::relative(path).string();
    return relative.rfind("../", 0) == 0 ? relative : "./" + relative;
}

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
        EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "Firmware Version: 01.05") << port;
    }
}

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
        "ttyUSB0",
    };
    for (const std::string& port : arguments) {
        const ProcessResult result = Corvane({"config", "get", "--port", port});
        EXPECT_EQ(result.exitCode, 2) << port;
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')),
            "--port: '" + port
                + "' is not a port: give a display name such as 'USB Serial Port (COM5)', COM<N>, or a device path "
                  "('corvane ports' lists them)");
    }
    EXPECT_TRUE(simulator->ReceivedBytes().empty());
}

TEST_F(CliTest, APathMustLeadToATerminal)
{
    StartReader();
    const std::string file = portMap.Directory() + "/notes.txt";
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
    std::string content;
    std::getline(std::ifstream(file), content);
    EXPECT_EQ(content, "keep");
}

// Only monitor and config get take several ports, never one port twice, and
// --all stands for every adapter on its own: each misuse is a usage error
// that touches no port.
TEST_F(CliTest, SeveralPortsOnlyWhereTheyFitAndNeverOnePortTwice)
{
    StartReader();
    const std::string once = "corvane: --port may be given only once for this command (monitor and config get take "
                             "several)";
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
        {{"--port", "COM203", "COM204", "monitor"}, "The following argument was not expected: COM204"},
    };
    for (const auto& c : cases) {
        const ProcessResult result = Corvane(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.err;
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.err);
        EXPECT_EQ(result.out, "");
    }
    EXPECT_TRUE(simulator->ReceivedBytes().empty());
}

} // namespace
