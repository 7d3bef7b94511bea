// corvane config get, set and defaults.
#include <future>
#include <thread>

#include "serial/serial_port.h"
#include "tests/cli/cli_fixture.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

const char* const kDefaultLines = "Firmware Version: 01.05\n"
                                  "Firmware CRC: 0x00001234\n"
                                  "RF Module Version: 02.03\n"
                                  "Radio Power: 25 dBm\n"
                                  "Timed Interval: 250 msec\n"
                                  "Buffer Period: 2 sec\n"
                                  "Pulse Width: 80 \u03bcsec\n"
                                  "Pulse Period: 1600 \u03bcsec\n"
                                  "Mode: ASCII\n";

TEST_F(CliTest, ConfigGetPrintsThePanelLinesOrJson)
{
    StartReader();
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
    };
    const Case cases[] = {
        {{"config", "get"}, kDefaultLines},
        {{"--port", kPortName, "config", "get"}, kDefaultLines},
        {{"config", "get", "--port", "COM203"}, kDefaultLines},
        {{"config", "get", "--port", simulator->SlavePath()}, kDefaultLines},
        {{"config", "get", "--json"},
            "{\"firmwareVersion\":\"01.05\",\"firmwareCrc\":\"0x00001234\",\"rfModuleVersion\":\"02.03\","
            "\"radioPower\":25,\"timedInterval\":250,\"bufferPeriod\":2,\"pulseWidth\":80,\"pulsePeriod\":1600,"
            "\"serialMode\":\"ASCII\"}\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = Corvane(c.arguments);
        EXPECT_EQ(result.exitCode, 0) << c.arguments.back() << result.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(CliTest, ConfigSetWritesReadsBackAndFollowsTheBaudRate)
{
    StartReader();
    const ProcessResult result = Corvane(
        {"config", "set", "--radio-power", "20", "--pulse-period", "2000", "--mode", "hid", "--reader-baud", "19200"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("Radio Power: 20 dBm\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Pulse Period: 2000 \u03bcsec\n"), std::string::npos);
    EXPECT_NE(result.out.find("Mode: HID\n"), std::string::npos);
    EXPECT_NE(result.out.find("Timed Interval: 250 msec\n"), std::string::npos); // untouched fields stay
    EXPECT_EQ(simulator->LineSpeed(), 19200u);
    EXPECT_EQ(simulator->Configuration().radioPower, 20);

    // The reader now speaks at 19200 only.
    EXPECT_EQ(Corvane({"config", "get", "--timeout", "0.5"}).exitCode, 1);
    EXPECT_EQ(Corvane({"config", "get", "--baud", "19200"}).exitCode, 0);
}

TEST_F(CliTest, ConfigSetRefusesValuesOutOfRangeBeforeSendingAnything)
{
    StartReader();
    struct Case {
        std::vector<std::string> arguments;
        const char* err;
    };
    const Case cases[] = {
        {{"--radio-power", "30"}, "corvane: radio power 30 is out of range (2 to 25 dBm)\n"},
        {{"--timed-interval", "100"}, "corvane: timed interval 100 is out of range (250 to 5000 msec)\n"},
        {{"--pulse-width", "300"}, "corvane: pulse width 300 is out of range (20 to 100 \u03bcsec)\n"},
        {{"--buffer-period", "61"}, "corvane: buffer period 61 is out of range (0 to 60 sec)\n"},
        {{"--mode", "binary"}, "corvane: mode binary is not ASCII or HID\n"},
        {{"--reader-baud", "115200"},
            "corvane: reader baud rate 115200 is not one of 57600, 38400, 19200, 14400, 9600\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"config", "set"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProcessResult result = Corvane(arguments);
        EXPECT_EQ(result.exitCode, 1) << c.err;
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
    }
    EXPECT_TRUE(simulator->ReceivedBytes().empty());
}

TEST_F(CliTest, ConfigDefaultsSendsTheDefaultsFrame)
{
    ReaderSimulatorOptions options;
    options.configuration.radioPower = 7;
    options.configuration.serialMode = 2;
    StartReader(options);
    const ProcessResult result = Corvane({"config", "defaults", "--trace"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::uint8_t> defaults = {0x10, 0x02, 0x00, 0x0B, 0x01, 0x01, 0x74, 0xB5, 0x19, 0x01, 0x00, 0xFA,
        0x50, 0x06, 0x40, 0x02, 0x02, 0x40, 0x01};
    EXPECT_TRUE(ReaderHears(defaults, 3000));
    EXPECT_EQ(simulator->Configuration().radioPower, 25);
    EXPECT_EQ(simulator->SerialMode(), 1);
    EXPECT_NE(result.err.find("Set Default Parameters CRC should be:0x74B5 on 11 bytes."), std::string::npos);
    EXPECT_NE(result.err.find("(11 bytes):  0x19 0x01 0x00 0xFA"), std::string::npos);
}

} // namespace
