// What the tool says when the port or the reader fails it, and usage errors.
#include <future>
#include <thread>

#include "serial/serial_port.h"
#include "tests/cli/cli_fixture.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

TEST_F(CliTest, FailuresReadClearly)
{
    ReaderSimulatorOptions options;
    options.configuration.baudRate = 9600;
    StartReader(options);
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string err;
    };
    const Case cases[] = {
        {{"config", "get", "--port", "COM77"}, 1,
            "corvane: Unable to open: COM77, reason: No such file or directory. ('corvane ports' lists the ports "
            "present)\n"},
        {{"config", "get", "--port", "/dev/null"}, 1,
            "corvane: /dev/null is not a serial port (not a terminal device) ('corvane ports' lists them)\n"},
        {{"config", "get", "--timeout", "0.3"}, 1,
            "corvane: no configuration from the reader on " + kPortName + " at 57600 baud within 0.3 s\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = Corvane(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.err;
        EXPECT_EQ(result.err, c.err);
    }
}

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
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(
        result.err, "corvane: no USB serial adapter found; name a port with --port ('corvane ports' lists them)\n");
    for (const std::vector<std::string>& arguments :
        {std::vector<std::string>{}, {"config"}, {"--bogus", "ports"}, {"config", "set", "--radio-power", "x"}}) {
        result = Corvane(arguments);
        EXPECT_EQ(result.exitCode, 2) << (arguments.empty() ? "" : arguments.back());
    }
}

} // namespace
