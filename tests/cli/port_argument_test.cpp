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

} // namespace
