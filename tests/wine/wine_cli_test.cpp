// corvane.exe through Wine's Win32 serial layer: the reader simulator's
// pseudo-terminal is COM<N> of a Wine prefix (dosdevices/com<N>), and the
// tool, built for Windows, does with it what corvane does on Linux.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/child_process.h"
#include "tools/sim/reader_simulator.h"

namespace corvane {
namespace {

using testing::ChildProcess;
using testing::ProcessResult;
using testing::RunProcess;

constexpr int kTimeoutMs = 60000;
constexpr std::uint32_t kFlashStart = 0x08000000;
constexpr int kWineCannotStart = 125; // run_under_wine.sh's answer

const char* const kDefaultLines = "Firmware Version: 01.05\n"
                                  "Firmware CRC: 0x00001234\n"
                                  "RF Module Version: 02.03\n"
                                  "Radio Power: 25 dBm\n"
                                  "Timed Interval: 250 msec\n"
                                  "Buffer Period: 2 sec\n"
                                  "Pulse Width: 80 \u03bcsec\n"
                                  "Pulse Period: 1600 \u03bcsec\n"
                                  "Mode: ASCII\n";

// A program's text output on Windows: lines end in CR LF.
std::string Lines(const std::string& text)
{
    std::string lines;
    for (const char c : text) {
        if (c == '\n') {
            lines += '\r';
        }
        lines += c;
    }
    return lines;
}

// A Linux path as Windows programs under Wine see it: on drive Z:, the root.
std::string WindowsPath(const std::string& path)
{
    std::string windows = "Z:" + path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

class WineCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists(CORVANE_WINDOWS_CLI))
            << CORVANE_WINDOWS_CLI << " is missing: scripts/build-windows.sh builds it";
        const ProcessResult prepared
            = RunProcess({CORVANE_RUN_UNDER_WINE, CORVANE_WINE_PREFIX, "--prepare"}, kTimeoutMs);
        if (prepared.exitCode == kWineCannotStart) {
            GTEST_SKIP() << "Wine cannot start here: " << prepared.err;
        }
        ASSERT_EQ(prepared.exitCode, 0) << prepared.err;
        char pattern[] = "/tmp/corvane-wine-test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory = pattern;
    }

    void TearDown() override
    {
        if (!link.empty()) {
            std::filesystem::remove(link);
        }
        simulator.reset();
        if (!directory.empty()) {
            std::filesystem::remove_all(directory);
        }
    }

    // Starts the reader and makes COM<number> of the prefix lead to it.
    void StartReader(std::uint32_t number, ReaderSimulatorOptions options = {})
    {
        comNumber = number;
        simulator = std::make_unique<ReaderSimulator>(options);
        ASSERT_TRUE(simulator->Start());
        link = std::string(CORVANE_WINE_PREFIX) + "/dosdevices/com" + std::to_string(number);
        std::filesystem::remove(link);
        std::filesystem::create_symlink(simulator->SlavePath(), link);
    }

    std::string Port() const { return "COM" + std::to_string(comNumber); }

    // Whether the text begins with the line that names the port used: its
    // friendly name and device where SetupAPI lists the port, else as named.
    // The rest of the text after it, in rest.
    bool BeginsWithPortLine(const std::string& text, std::string& rest) const
    {
        const std::size_t end = text.find("\r\n");
        const std::string line = text.substr(0, end);
        rest = end == std::string::npos ? "" : text.substr(end + 2);
        const std::string device = " \\\\.\\" + Port();
        return line == "port: " + Port()
            || (line.rfind("port: ", 0) == 0 && line.size() > device.size()
                && line.compare(line.size() - device.size(), device.size(), device) == 0);
    }

    static std::vector<std::string> CorvaneCommand(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command = {CORVANE_RUN_UNDER_WINE, CORVANE_WINE_PREFIX, CORVANE_WINDOWS_CLI};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return command;
    }

    ProcessResult Corvane(const std::vector<std::string>& arguments)
    {
        return RunProcess(CorvaneCommand(arguments), kTimeoutMs);
    }

    // Write Memory commands with a flash address that the reader has heard.
    std::size_t WriteCommands() const
    {
        const auto heard = simulator->ReceivedBytes();
        const std::uint8_t write[] = {0x31, 0xCE, 0x08, 0x00};
        std::size_t count = 0;
        for (auto at = heard.begin();
             (at = std::search(at, heard.end(), std::begin(write), std::end(write))) != heard.end(); ++at) {
            ++count;
        }
        return count;
    }

    // The monitor only listens: its port is open once Wine has set the
    // line to the reader's speed; it then throws away what the line held.
    bool WaitUntilHostListens()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!simulator->HostAtReaderSpeed() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return simulator->HostAtReaderSpeed();
    }

    // An image of the given size in the test's directory, under a name
    // outside ASCII; its bytes.
    std::string WriteImage(const std::string& name, std::size_t size, unsigned seed, std::string& bytes)
    {
        const std::string path = directory + "/" + name;
        bytes.assign(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<char>(i * seed + (i >> 8));
        }
        // A vector table that suits the simulated chip: stack pointer
        // 0x2000C000, reset handler 0x08000009 (Thumb, inside the image).
        const char vectors[] = {0x00, '\xC0', 0x00, 0x20, 0x09, 0x00, 0x00, 0x08};
        std::copy(std::begin(vectors), std::end(vectors), bytes.begin());
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        return path;
    }

    std::unique_ptr<ReaderSimulator> simulator;
    std::uint32_t comNumber = 0;
    std::string link;
    std::string directory;
};

TEST_F(WineCliTest, ConfigGetAndSetGoThroughTheComLink)
{
    StartReader(61);
    ProcessResult result = Corvane({"--port", Port(), "config", "get"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, Lines(kDefaultLines));
    std::string rest;
    EXPECT_TRUE(BeginsWithPortLine(result.err, rest)) << result.err; // stdout is the configuration
    EXPECT_EQ(rest, ""); // the trace goes to the debugger output only

    result = Corvane({"--port", Port(), "config", "set", "--radio-power", "20", "--mode", "hid"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find(Lines("Radio Power: 20 dBm\n")), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(Lines("Mode: HID\n")), std::string::npos) << result.out;
    EXPECT_EQ(simulator->Configuration().radioPower, 20);
    EXPECT_EQ(simulator->SerialMode(), 2);

    result = Corvane({"config", "get", "--json", "--port", "USB Serial Port (" + Port() + ")"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("\"radioPower\":20,"), std::string::npos) << result.out;
}

TEST_F(WineCliTest, MonitorPrintsCardReadsUntilTheReaderIsGone)
{
    StartReader(62);
    auto run = std::async(std::launch::async, [this] {
        return Corvane({"--port", Port(), "monitor", "--timeout", "40"});
    });
    ASSERT_TRUE(WaitUntilHostListens());
    simulator->QueueCardRead(123, 45678);
    simulator->QueueCardRead(17, 4242);
    ASSERT_TRUE(simulator->WaitUntilQueueEmpty(5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // two ticks and more for the last read
    simulator->Stop(); // the line hangs up, as an unplugged adapter's does
    const ProcessResult result = run.get();
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.out,
        Lines("1ABDD93740" + std::string(14, '0') + " | Facility Code: 123 Tag ID: 45678\n" + "1A888849"
            + std::string(16, '0') + " | Facility Code: 17 Tag ID: 4242\n"));
    std::string rest;
    EXPECT_TRUE(BeginsWithPortLine(result.err, rest)) << result.err;
    EXPECT_EQ(rest, Lines("corvane: lost the reader: " + Port() + " hung up (adapter unplugged or reader gone)\n"));
}

TEST_F(WineCliTest, FlashWritesTheImageThroughTheBootloaderAndVerifiesIt)
{
    StartReader(63);
    std::string image;
    const std::string path = WriteImage("f\u00efrmware-\u00b5.bin", 1000, 13, image);
    ProcessResult result = Corvane({"--port", Port(), "flash", WindowsPath(path)});
    ASSERT_EQ(result.exitCode, 0) << result.err << result.out;
    EXPECT_NE(result.out.find("Device ID: 0x0435 ("), std::string::npos) << result.out;
    EXPECT_NE(result.err.find(Lines("Programming: 100%\n")), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(Lines("Verifying: 100%\n")), std::string::npos) << result.err;
    EXPECT_NE(result.out.find("Verified. The reader runs its firmware again"), std::string::npos) << result.out;
    const ByteVector written = simulator->ReadMemory(kFlashStart, image.size());
    EXPECT_EQ(std::string(written.begin(), written.end()), image);

    std::string other;
    const std::string otherPath = WriteImage("other.bin", 1000, 7, other);
    result = Corvane({"--port", Port(), "-q", "verify", WindowsPath(otherPath)});
    EXPECT_EQ(result.exitCode, 1) << result.out;
    // The images part at their first byte after the vector table: 8 * 13
    // against 8 * 7.
    EXPECT_EQ(result.err, Lines("corvane: Failed to verify binary image on Corvane LX: comparing at address "
                                "0x08000008: read 0x68 where the image has 0x38.\n"
                                "The reader runs its firmware again.\n"));
}

// The same update from an Intel HEX file: the image formats are the same on
// both systems. Written here record by record: an extended linear address
// record for 0x0800, then data records of 16 bytes, then the end record.
TEST_F(WineCliTest, FlashTakesAnIntelHexImage)
{
    StartReader(67);
    std::string image;
    const std::string binary = WriteImage("unused.bin", 200, 5, image);
    const auto record = [](std::uint32_t address, std::uint8_t type, const std::string& data) {
        std::uint32_t sum = data.size() + (address >> 8) + (address & 0xFF) + type;
        char text[16];
        std::string line = ":";
        std::snprintf(text, sizeof text, "%02X%04X%02X", static_cast<unsigned>(data.size()), address, type);
        line += text;
        for (const char byte : data) {
            std::snprintf(text, sizeof text, "%02X", static_cast<unsigned char>(byte));
            line += text;
            sum += static_cast<unsigned char>(byte);
        }
        std::snprintf(text, sizeof text, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        return line + text;
    };
    std::string hex = record(0, 0x04, std::string("\x08\x00", 2));
    for (std::size_t at = 0; at < image.size(); at += 16) {
        hex += record(static_cast<std::uint32_t>(at), 0x00, image.substr(at, 16));
    }
    hex += record(0, 0x01, "");
    const std::string path = std::filesystem::path(binary).replace_filename("firmware.hex").string();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(hex.data(), 1, hex.size(), file);
    std::fclose(file);

    const ProcessResult result = Corvane({"--port", Port(), "flash", WindowsPath(path)});
    ASSERT_EQ(result.exitCode, 0) << result.err << result.out;
    const ByteVector written = simulator->ReadMemory(kFlashStart, image.size());
    EXPECT_EQ(std::string(written.begin(), written.end()), image);
}

TEST_F(WineCliTest, TraceGoesToStandardErrorWithTheComDevice)
{
    StartReader(64);
    const ProcessResult result = Corvane({"--trace", "--port", Port(), "config", "get"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, Lines(kDefaultLines));
    const std::string device = "\\\\.\\" + Port();
    EXPECT_NE(result.err.find(")SerialPort::Open() - corvane - opening comm port " + device + ".\n"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(")SerialPort::Open() - Opened: " + device + " @ 57600 on handle: 0x"), std::string::npos)
        << result.err;
}

TEST_F(WineCliTest, AMissingPortFailsWithTheSystemsReason)
{
    const ProcessResult result = Corvane({"--port", "COM65", "config", "get"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("corvane: Unable to open: COM65, reason: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(". ('corvane ports' lists the ports present"), std::string::npos) << result.err;
}

TEST_F(WineCliTest, PortsListsWhatTheSystemShows)
{
    StartReader(66); // a COM link SetupAPI may or may not show: whatever it lists is counted
    const ProcessResult result = Corvane({"--trace", "ports"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto lines = static_cast<std::size_t>(std::count(result.out.begin(), result.out.end(), '\n'));
    EXPECT_EQ(static_cast<std::size_t>(std::count(result.out.begin(), result.out.end(), '\r')), lines);
    EXPECT_NE(result.err.find("EnumDevices(0X7)"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(" " + std::to_string(lines) + " devices found"), std::string::npos) << result.err;
}

// Ctrl-C as Wine delivers it: SIGINT to the Wine process that runs
// corvane.exe becomes the console's CTRL_C_EVENT, which the tool's handler
// gets on a thread of its own. The monitor ends with its count per port.
TEST_F(WineCliTest, CtrlCEndsMonitorWithTheReadsPerPort)
{
    StartReader(68);
    ChildProcess monitor(CorvaneCommand({"--port", Port(), "monitor"}));
    ASSERT_TRUE(monitor.Started());
    ASSERT_TRUE(WaitUntilHostListens());
    simulator->QueueCardRead(123, 45678);
    EXPECT_EQ(
        monitor.OutputLine(kTimeoutMs), "1ABDD93740" + std::string(14, '0') + " | Facility Code: 123 Tag ID: 45678\r");
    monitor.Signal(SIGINT);
    EXPECT_EQ(monitor.Wait(kTimeoutMs), 0);
    const std::string errors = monitor.RestOfErrors(kTimeoutMs);
    const std::string summary = Lines("corvane: stopped by SIGINT; card reads: " + Port() + " 1\n");
    ASSERT_GE(errors.size(), summary.size()) << errors;
    EXPECT_EQ(errors.substr(errors.size() - summary.size()), summary) << errors;
}

// Ctrl-C during an update: the block on the wire is finished, the reader
// stays in its bootloader with what was written so far, the way back is
// printed and the exit status is 130.
TEST_F(WineCliTest, CtrlCDuringFlashFinishesTheBlockAndPrintsTheWayBack)
{
    ReaderSimulatorOptions options;
    options.startInBootloader = true;
    StartReader(69, options);
    std::string image;
    const std::string path = WriteImage("stopped.bin", 2048, 11, image); // eight blocks
    std::thread interrupter;
    const ProcessResult stopped = RunProcess(
        CorvaneCommand({"--port", Port(), "flash", WindowsPath(path), "--in-bootloader"}), kTimeoutMs, [&](int pid) {
            interrupter = std::thread([this, pid] {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (WriteCommands() < 2 && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                ::kill(pid, SIGINT);
            });
        });
    interrupter.join();
    EXPECT_EQ(stopped.exitCode, 130) << stopped.err << stopped.out;
    // "corvane: Interrupted (writing at address 0x0800XXXX).", then the way back.
    const std::string lead = "corvane: Interrupted (writing at address 0x";
    const std::size_t at = stopped.err.find(lead);
    ASSERT_NE(at, std::string::npos) << stopped.err;
    const std::string address = stopped.err.substr(at + lead.size(), 8);
    ASSERT_EQ(address.find_first_not_of("0123456789ABCDEF"), std::string::npos) << stopped.err;
    EXPECT_EQ(stopped.err.substr(at + lead.size() + 8, 4), Lines(").\n")) << stopped.err;
    const std::string wayBack
        = Lines("The reader stays in its bootloader. To finish the update, run:\n  corvane flash ");
    const std::size_t back = stopped.err.find(wayBack);
    ASSERT_NE(back, std::string::npos) << stopped.err;
    const std::string command = stopped.err.substr(back + wayBack.size());
    EXPECT_NE(command.find(" --in-bootloader"), std::string::npos) << command;
    EXPECT_EQ(command.substr(command.size() - 2), "\r\n");

    // It stopped at a block's end: what went before is written, nothing after.
    const auto stoppedAt = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
    ASSERT_GT(stoppedAt, kFlashStart);
    ASSERT_LT(stoppedAt, kFlashStart + 2048);
    EXPECT_EQ(stoppedAt % 256, 0u);
    const std::size_t written = stoppedAt - kFlashStart;
    const ByteVector head = simulator->ReadMemory(kFlashStart, written);
    EXPECT_EQ(std::string(head.begin(), head.end()), image.substr(0, written));
    EXPECT_EQ(simulator->ReadMemory(stoppedAt, 2048 - written), ByteVector(2048 - written, 0xFF));
    EXPECT_TRUE(simulator->InBootloader());
}

} // namespace
} // namespace corvane
