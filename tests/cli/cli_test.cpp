// The corvane tool as a user runs it, against the simulated reader.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "serial/port_map.h"
#include "serial/serial_port.h"
#include "tests/common/child_process.h"
#include "tests/common/temp_port_map.h"
#include "tests/common/trace_capture.h"
#include "tools/sim/reader_simulator.h"

using namespace corvane;
using corvane::testing::ProcessResult;
using corvane::testing::RunProcess;

namespace {

// The limit handed to RunProcess for each run. It stays above the 15 seconds the monitor test
// gives the tool, so that the tool's own timeout ends first.
constexpr int kTimeoutMs = 20000;
const std::string kPortName = "USB Serial Port (COM203)";

// Runs the tool with these arguments and returns its exit code and both outputs. The list is taken
// by value, so putting the program path in front leaves the caller's copy as it was. The call
// blocks, so a test that must act meanwhile runs it on another thread.
ProcessResult Corvane(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), CORVANE_CLI_PATH);
    return RunProcess(arguments, kTimeoutMs);
}

// Each test gets a new fixture with its own port map, trace capture and, once StartReader is
// called, a simulated reader. The tool runs as a separate process and finds the reader through its
// port map entry; tests then compare the tool's output with what the simulator received or now
// holds.
class CliTest : public ::testing::Test {
protected:
    // Options must be complete before this call. A failed ASSERT here leaves only this function,
    // and the calling test goes on.
    void StartReader(ReaderSimulatorOptions options = {})
    {
        simulator = std::make_unique<ReaderSimulator>(options);
        ASSERT_TRUE(simulator->Start());
        // Registered after Start, with the path of the running simulator. The number 203 matches
        // the one in kPortName, so the port can be asked for by either.
        ASSERT_TRUE(RegisterPort(203, simulator->SlavePath(), kPortName));
    }

    // Looks for the request frame anywhere in what the reader has received so far, since other
    // bytes may surround it. It needs a started simulator. The monitor test uses it as the sign
    // that the tool is up and talking on the line.
    bool HostHasAsked()
    {
        const auto heard = simulator->ReceivedBytes();
        const std::uint8_t get[] = {0x10, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00};
        return std::search(heard.begin(), heard.end(), std::begin(get), std::end(get)) != heard.end();
    }

    corvane::testing::TempPortMap portMap;
    corvane::testing::TraceCapture trace;
    // Null until StartReader. Declared last, so it is destroyed first, before the trace capture
    // and the port map.
    std::unique_ptr<ReaderSimulator> simulator;
};

// The complete output for a simulator with default options, compared byte for byte. The unit sign
// is the Greek letter U+03BC, not the similar micro sign U+00B5.
const char* const kDefaultLines =
    "Firmware Version: 01.05\n"
    "Firmware CRC: 0x00001234\n"
    "RF Module Version: 02.03\n"
    "Radio Power: 25 dBm\n"
    "Timed Interval: 250 msec\n"
    "Buffer Period: 2 sec\n"
    "Pulse Width: 80 \u03bcsec\n"
    "Pulse Period: 1600 \u03bcsec\n"
    "Mode: ASCII\n";

TEST_F(CliTest, PortsListsDisplayNamesSorted)
{
    StartReader();
    // A second name for the same line. Sorting by COM number would put 202 first; by name, "USB"
    // comes before "Virtual". The search below accepts further ports around these two.
    ASSERT_TRUE(RegisterPort(202, simulator->SlavePath(), "Virtual Serial Port (COM202)"));
    const ProcessResult result = Corvane({"ports"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find(kPortName + "\nVirtual Serial Port (COM202)\n"), std::string::npos) << result.out;
}

TEST_F(CliTest, ConfigGetPrintsThePanelLinesOrJson)
{
    StartReader();
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
    };
    // The same reader reached by default, by display name, by COM number and by device path, with
    // --port accepted before or after the command.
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
    // Here --reader-baud is a setting written to the reader, whereas --baud, used further down, is
    // the speed at which the tool opens the line.
    const ProcessResult result =
        Corvane({"config", "set", "--radio-power", "20", "--pulse-period", "2000", "--mode", "hid",
                 "--reader-baud", "19200"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("Radio Power: 20 dBm\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Pulse Period: 2000 \u03bcsec\n"), std::string::npos);
    EXPECT_NE(result.out.find("Mode: HID\n"), std::string::npos);
    EXPECT_NE(result.out.find("Timed Interval: 250 msec\n"), std::string::npos);  // untouched fields stay
    EXPECT_EQ(simulator->LineSpeed(), 19200u);
    EXPECT_EQ(simulator->Configuration().radioPower, 20);

    // The reader now speaks at 19200 only.
    EXPECT_EQ(Corvane({"config", "get", "--timeout", "0.5"}).exitCode, 1);
    // Finds the reader again at its new speed, which shows that the failure before it came from
    // the speed and not from a reader that had stopped answering.
    EXPECT_EQ(Corvane({"config", "get", "--baud", "19200"}).exitCode, 0);
}

TEST_F(CliTest, ConfigSetRefusesValuesOutOfRangeBeforeSendingAnything)
{
    StartReader();
    struct Case {
        std::vector<std::string> arguments;
        const char* err;
    };
    // One bad value per run, some above the range (61 where 60 is the most) and one below it (100
    // where 250 is the least). These are well-formed values, so they exit with 1, unlike text that
    // is not a number, which is a usage error with 2.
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
    // One simulator serves all the runs, so a single check after the loop covers every case.
    EXPECT_TRUE(simulator->ReceivedBytes().empty());
}

TEST_F(CliTest, ConfigDefaultsSendsTheDefaultsFrame)
{
    ReaderSimulatorOptions options;
    // Power and mode start away from their defaults, so that the checks for 25 and mode 1 can pass
    // only if the command changed them.
    options.configuration.radioPower = 7;
    options.configuration.serialMode = 2;
    StartReader(options);
    const ProcessResult result = Corvane({"config", "defaults", "--trace"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto heard = simulator->ReceivedBytes();
    const std::uint8_t defaults[] = {0x10, 0x02, 0x00, 0x0B, 0x01, 0x01, 0x74, 0xB5, 0x19, 0x01,
                                     0x00, 0xFA, 0x50, 0x06, 0x40, 0x02, 0x02, 0x40, 0x01};
    EXPECT_NE(std::search(heard.begin(), heard.end(), std::begin(defaults), std::end(defaults)), heard.end());
    EXPECT_EQ(simulator->Configuration().radioPower, 25);
    EXPECT_EQ(simulator->SerialMode(), 1);
    // The trace goes to standard error. Its CRC, 0x74B5, and the start of its 11 bytes also appear
    // in the frame above.
    EXPECT_NE(result.err.find("Set Default Parameters CRC should be:0x74B5 on 11 bytes."), std::string::npos);
    EXPECT_NE(result.err.find("(11 bytes):  0x19 0x01 0x00 0xFA"), std::string::npos);
}

TEST_F(CliTest, MonitorPrintsEachCardReadAsTheLogShowsIt)
{
    StartReader();
    // The async policy is needed: a deferred run would start only at get(), and the wait below
    // would never see a request. If an assertion ends the test early, the future's destructor
    // still waits for the tool, which stops by its own timeout.
    auto run = std::async(std::launch::async, [] { return Corvane({"monitor", "--count", "3", "--timeout", "15"}); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!HostHasAsked() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(HostHasAsked());
    // Reads sent before the tool asks could be missed, hence the wait above. The noise after the
    // first read must neither print a line nor count towards the three.
    simulator->QueueCardRead(123, 45678);
    simulator->QueueNoise(4);
    // The queue has to drain before the mode changes, so that the first read goes out in the old
    // mode.
    ASSERT_TRUE(simulator->WaitUntilQueueEmpty(3000));
    simulator->SetSerialMode(2);
    ASSERT_TRUE(simulator->WaitUntilQueueEmpty(3000));
    simulator->QueueCardRead(1, 1);
    simulator->QueueCardRead(255, 65535);
    const ProcessResult result = run.get();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The first line shows the read in the starting mode, 10 digits and 14 zeros; the other two
    // come after the switch to mode 2 and are 14 digits long. 255 and 65535 are the largest values
    // that 8 and 16 bits hold.
    EXPECT_EQ(result.out,
              "1ABDD93740" + std::string(14, '0') + " | Facility Code: 123 Tag ID: 45678\n"
              "0100060200020B | Facility Code: 1 Tag ID: 1\n"
              "010005FFFFFF03 | Facility Code: 255 Tag ID: 65535\n");
}

TEST_F(CliTest, MonitorEndsAfterItsTimeout)
{
    StartReader();
    const auto start = std::chrono::steady_clock::now();
    // No card is queued. Running out of time is a normal end for monitor, with exit code 0, while
    // config get treats it as a failure.
    const ProcessResult result = Corvane({"monitor", "--timeout", "0.3"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    // Only a lower bound, because starting the process adds time of its own.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(CliTest, FailuresReadClearly)
{
    ReaderSimulatorOptions options;
    // The reader runs at 9600 while the tool opens at 57600 by default, so the last case gets no
    // answer although its port opens.
    options.configuration.baudRate = 9600;
    StartReader(options);
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string err;
    };
    // A name that is not registered, a device that exists but is not in the port map, and a reader
    // that stays silent. The last message repeats the port, speed and timeout in use.
    const Case cases[] = {
        {{"config", "get", "--port", "COM77"},
         1,
         "corvane: Unable to open: COM77, reason: No such file or directory. ('corvane ports' lists the ports "
         "present)\n"},
        {{"config", "get", "--port", "/dev/null"},
         1,
         "corvane: /dev/null is not a serial port this tool knows ('corvane ports' lists them)\n"},
        {{"config", "get", "--timeout", "0.3"},
         1,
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
    // Holds the port for the whole test. It must stay open while the tool runs, or the tool would
    // simply get its configuration.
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
    EXPECT_EQ(result.err, "corvane: no USB serial adapter found; name a port with --port ('corvane ports' lists them)\n");
    // No command, an incomplete command, an unknown option and a value that is not a number: all
    // exit with 2, while a failure at work exits with 1. The first element spells out its type so
    // that the compiler can deduce the type of the whole list.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"config"}, {"--bogus", "ports"}, {"config", "set", "--radio-power", "x"}}) {
        result = Corvane(arguments);
        // back() on an empty list is undefined, so the case without arguments gets an empty
        // message.
        EXPECT_EQ(result.exitCode, 2) << (arguments.empty() ? "" : arguments.back());
    }
}

}  // namespace

namespace {

class FlashTest : public CliTest {
protected:
    // Every call writes the same path, so a second image replaces the first. Bytes follow i * 13
    // modulo 256: offset 20 gives 260, stored as 4.
    std::string WriteImage(std::size_t size)
    {
        const std::string path = portMap.Directory() + "/firmware.bin";
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 13);
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        // Closing flushes the buffered bytes, so the tool, a separate process, reads the full
        // image.
        std::fclose(file);
        return path;
    }
};

TEST_F(FlashTest, FlashShowsTheDeviceProgressesAndEndsVerified)
{
    StartReader();
    const std::string image = WriteImage(700);
    const ProcessResult result = Corvane({"flash", image});
    ASSERT_EQ(result.exitCode, 0) << result.err << result.out;
    EXPECT_NE(result.out.find("Device ID: 0x0435 ("), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Bootloader Version: 3.1\n"), std::string::npos);
    EXPECT_NE(result.out.find("Flash: Start address: 0x08000000\n"), std::string::npos);
    EXPECT_NE(result.out.find("Programming: 100%\n"), std::string::npos);
    EXPECT_NE(result.out.find("Verifying: 100%\n"), std::string::npos);
    char crc[64];
    // The expected CRC is taken from the simulator after flashing, so the tool must report what
    // the reader now holds. The check against 0x1234, the CRC before flashing, shows that it
    // changed.
    std::snprintf(crc, sizeof crc, "(Firmware CRC: 0x%08X)", simulator->FirmwareCrc());
    EXPECT_NE(result.out.find(crc), std::string::npos) << result.out;
    EXPECT_NE(simulator->FirmwareCrc(), 0x1234u);

    // The same image verifies; another one does not.
    EXPECT_EQ(Corvane({"verify", image}).exitCode, 0);
    // Overwrites the file that image names, so the matching verify has to come first. The new
    // image has the same 700 bytes and one more, 0x8C at offset 700.
    const ProcessResult other = Corvane({"verify", WriteImage(701)});
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_EQ(other.err, "corvane: Failed to verify binary image on Corvane LX.\n");
}

TEST_F(FlashTest, RefusalsComeBeforeAnythingIsErased)
{
    StartReader();
    // Four bytes more than the 262144 the device holds.
    ProcessResult result = Corvane({"flash", WriteImage(262148)});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "corvane: Program (size: 262148) will not fit in device flash (size: 262144).\n");
    // Nothing was erased: the reader runs its old firmware again.
    EXPECT_NE(Corvane({"config", "get"}).out.find("Firmware CRC: 0x00001234\n"), std::string::npos);

    result = Corvane({"flash", portMap.Directory() + "/missing.bin"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "corvane: Unable to file file: " + portMap.Directory() +
                              "/missing.bin, reason: No such file or directory.\n");
}

TEST_F(FlashTest, ASilentBootloaderFailsToConnect)
{
    ReaderSimulatorOptions options;
    // Set far above the few starts a connection should need, so the tool has to give up by itself.
    // The image is small because none of it is expected to be sent.
    options.bootloader.faults.silentStarts = 100;
    StartReader(options);
    const ProcessResult result = Corvane({"flash", WriteImage(64)});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "corvane: Failed to connect to Corvane LX.\n");
}

}  // namespace
