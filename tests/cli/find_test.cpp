// corvane find, and --baud auto on the commands that take it: readers at
// each speed, bootloaders left running, silent and echoing lines, several
// at once on ptys.
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

#include "serial/serial_port.h"
#include "tests/cli/cli_fixture.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

// Get Configuration as the reader's protocol frames it: type 0x1001, no
// payload, the fixed word 0x0101, CRC 0.
const std::vector<std::uint8_t> kRequest = {0x10, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00};

std::vector<std::uint8_t> Requests(std::size_t count)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes.insert(bytes.end(), kRequest.begin(), kRequest.end());
    }
    return bytes;
}

std::vector<std::uint8_t> Joined(std::vector<std::uint8_t> first, const std::vector<std::uint8_t>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Whether the bytes are nothing but whole Get Configuration requests.
bool OnlyRequests(const std::vector<std::uint8_t>& bytes)
{
    return !bytes.empty() && bytes.size() % kRequest.size() == 0 && bytes == Requests(bytes.size() / kRequest.size());
}

// A silent port hears each of the five speeds asked twice, then two start
// bytes; an echoing one the same up to the first start byte, whose echo is
// no bootloader's answer.
const std::vector<std::uint8_t> kSilentLineHears = Joined(Requests(10), {0x7F, 0x7F});
const std::vector<std::uint8_t> kEchoingLineHears = Joined(Requests(10), {0x7F});
// A bootloader hears the same requests, one start byte and Get ID.
const std::vector<std::uint8_t> kBootloaderHears = Joined(Requests(10), {0x7F, 0x02, 0xFD});

class FindTest : public ManyReadersTest {
protected:
    // A line with nothing on its far end but a recorder (and, with echo, a
    // loop back of everything the tool sends), registered as a USB adapter.
    struct Line {
        PseudoTerminal pty;
        std::vector<std::uint8_t> heard;
        std::atomic<bool> stop{false};
        std::thread thread;

        ~Line()
        {
            stop = true;
            if (thread.joinable()) {
                thread.join();
            }
        }
    };

    static std::unique_ptr<Line> StartLine(std::uint32_t com, bool echo)
    {
        auto line = std::make_unique<Line>();
        if (!line->pty.Open() || !RegisterPort(com, line->pty.SlavePath(), NameOf(com))) {
            return nullptr;
        }
        Line* raw = line.get();
        line->thread = std::thread([raw, echo] {
            std::uint8_t buffer[256];
            while (!raw->stop) {
                const std::size_t count = raw->pty.Read(buffer, sizeof buffer, 10);
                raw->heard.insert(raw->heard.end(), buffer, buffer + count);
                if (echo && count != 0) {
                    raw->pty.WriteAll(buffer, count);
                }
            }
        });
        return line;
    }

    // What the line heard, once the recorder has stopped.
    static std::vector<std::uint8_t> Heard(Line& line)
    {
        line.stop = true;
        line.thread.join();
        return line.heard;
    }

    // A simulator left in its bootloader: waiting for its start byte, or,
    // with started, synchronised already by an update that was cut short.
    static std::unique_ptr<ReaderSimulator> StartBootloaderAt(std::uint32_t com, bool started)
    {
        ReaderSimulatorOptions options;
        options.startInBootloader = true;
        auto reader = StartReaderAt(com, options);
        if (reader && started) {
            SerialPort port;
            std::uint32_t error = 0;
            std::uint8_t answer = 0;
            const std::uint8_t start = 0x7F;
            if (!port.Open("test", reader->SlavePath(), 57600, 8, kOneStopBit, kParityEven, false, error)
                || !port.Write(&start, 1) || !port.Read(answer, 2000) || answer != 0x79) {
                return nullptr;
            }
            reader->ClearReceivedBytes();
        }
        return reader;
    }
};

TEST_F(FindTest, FindsEachReaderAtItsOwnSpeedAndAsksNothingElse)
{
    struct Case {
        std::uint32_t baud;
        std::uint8_t firmwareMajor;
        std::uint8_t firmwareMinor;
        const char* line;
    };
    const Case cases[] = {
        {57600, 1, 5, "COM210: reader at 57600 baud, firmware 01.05"},
        {38400, 2, 0, "COM211: reader at 38400 baud, firmware 02.00"},
        {19200, 3, 12, "COM212: reader at 19200 baud, firmware 03.12"},
        {14400, 4, 1, "COM213: reader at 14400 baud, firmware 04.01"},
        {9600, 10, 99, "COM214: reader at 9600 baud, firmware 10.99"},
    };
    std::vector<std::unique_ptr<ReaderSimulator>> readers;
    std::vector<std::string> arguments{"find"};
    std::string expected;
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        ReaderSimulatorOptions options;
        options.configuration.baudRate = cases[i].baud;
        options.identity.firmwareMajor = cases[i].firmwareMajor;
        options.identity.firmwareMinor = cases[i].firmwareMinor;
        readers.push_back(StartReaderAt(210 + i, options));
        ASSERT_TRUE(readers.back());
        arguments.insert(arguments.end(), {"--port", "COM" + std::to_string(210 + i)});
        expected += std::string(cases[i].line) + "\n";
    }
    const ProcessResult result = Corvane(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, expected);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].baud);
        EXPECT_TRUE(OnlyRequests(readers[i]->ReceivedBytes()));
        EXPECT_FALSE(readers[i]->InBootloader());
        EXPECT_EQ(readers[i]->Configuration().baudRate, cases[i].baud);
    }
}

// The speed given is asked first, and the search stops where the reader
// answers: it hears at most the two requests of that speed, where from the
// default on it would have heard the other four speeds' eight before.
TEST_F(FindTest, AsksAtTheSpeedGivenFirst)
{
    ReaderSimulatorOptions options;
    options.configuration.baudRate = 9600;
    auto reader = StartReaderAt(210, options);
    ASSERT_TRUE(reader);
    const ProcessResult result = Corvane({"--baud", "9600", "find", "--port", "COM210"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "COM210: reader at 9600 baud, firmware 01.05\n");
    const std::vector<std::uint8_t> heard = reader->ReceivedBytes();
    EXPECT_TRUE(OnlyRequests(heard));
    EXPECT_LE(heard.size(), 2 * kRequest.size());
}

TEST_F(FindTest, FindsABootloaderLeftRunningByItsProductId)
{
    struct Case {
        bool started; // a started bootloader answers the start byte with NACK, a waiting one with ACK
    };
    for (const Case c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.started);
        auto reader = StartBootloaderAt(210, c.started);
        ASSERT_TRUE(reader);
        const ProcessResult result = Corvane({"find", "--port", "COM210"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out,
            "COM210: bootloader of chip 0x435 (an update was cut short: corvane flash IMAGE --in-bootloader --port "
            "COM210)\n");
        EXPECT_EQ(reader->ReceivedBytes(), kBootloaderHears);
        Unplug(reader, 210);
    }
}

TEST_F(FindTest, APortWithoutAReaderHearsOnlyTheSearch)
{
    struct Case {
        bool echo;
        const char* line;
        std::vector<std::uint8_t> hears;
    };
    const Case cases[] = {
        {false, "COM210: no answer\n", kSilentLineHears},
        {true, "COM210: no answer (bytes came, but not from a reader or its bootloader)\n", kEchoingLineHears},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.echo);
        auto line = StartLine(210, c.echo);
        ASSERT_TRUE(line);
        const ProcessResult result = Corvane({"find", "--port", "COM210"});
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_EQ(result.out, c.line);
        EXPECT_EQ(Heard(*line), c.hears);
        UnregisterPort(210);
    }
}

// Every adapter at once, without --port: a reader, a bootloader and a silent
// line, as JSON.
TEST_F(FindTest, JsonNamesWhatAnswersOnEveryAdapter)
{
    ReaderSimulatorOptions slow;
    slow.configuration.baudRate = 19200;
    auto reader = StartReaderAt(210, slow);
    auto bootloader = StartBootloaderAt(211, true);
    auto line = StartLine(212, false);
    ASSERT_TRUE(reader && bootloader && line);
    const ProcessResult result = Corvane({"find", "--json"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const nlohmann::json expected = {
        {{"port", NameOf(210)}, {"device", reader->SlavePath()}, {"state", "reader"}, {"baud", 19200},
            {"firmware", "01.05"}, {"productId", nullptr}, {"chip", nullptr}, {"recovery", nullptr},
            {"error", nullptr}},
        {{"port", NameOf(211)}, {"device", bootloader->SlavePath()}, {"state", "bootloader"}, {"baud", nullptr},
            {"firmware", nullptr}, {"productId", "0x435"}, {"chip", "STM32L43xxx/44xxx"},
            {"recovery", "corvane flash IMAGE --in-bootloader --port 'USB Serial Port (COM211)'"}, {"error", nullptr}},
        {{"port", NameOf(212)}, {"device", line->pty.SlavePath()}, {"state", "none"}, {"baud", nullptr},
            {"firmware", nullptr}, {"productId", nullptr}, {"chip", nullptr}, {"recovery", nullptr},
            {"error", nullptr}},
    };
    EXPECT_EQ(nlohmann::json::parse(result.out), expected);
}

TEST_F(FindTest, ExitsOneWhenAPortCannotBeSearched)
{
    auto reader = StartReaderAt(210);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(RegisterPort(211, portMap.Directory() + "/gone", NameOf(211)));
    const ProcessResult result = Corvane({"find", "--port", "COM210", "--port", "COM211"});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "COM210: reader at 57600 baud, firmware 01.05");
    EXPECT_NE(result.out.find("COM211: not searched: Unable to open: COM211"), std::string::npos) << result.out;
}

TEST_F(FindTest, BaudAutoReadsTheConfigurationAtTheSpeedFound)
{
    ReaderSimulatorOptions options;
    options.configuration.baudRate = 14400;
    options.configuration.radioPower = 17;
    auto reader = StartReaderAt(210, options);
    ASSERT_TRUE(reader);
    const ProcessResult result = Corvane({"--port", "COM210", "--baud", "auto", "config", "get", "--json"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(nlohmann::json::parse(result.out).at("radioPower"), 17);
    EXPECT_NE(result.err.find("corvane: found the reader on COM210 at 14400 baud\n"), std::string::npos) << result.err;
    EXPECT_TRUE(OnlyRequests(reader->ReceivedBytes()));
}

// Each reader is read at its own speed; with --all an adapter without a
// reader is left out.
TEST_F(FindTest, BaudAutoGivesEachReaderItsOwnSpeed)
{
    ReaderSimulatorOptions first;
    first.configuration.baudRate = 38400;
    first.configuration.radioPower = 11;
    ReaderSimulatorOptions second;
    second.configuration.baudRate = 9600;
    second.configuration.radioPower = 22;
    auto a = StartReaderAt(210, first);
    auto b = StartReaderAt(211, second);
    auto line = StartLine(212, false);
    ASSERT_TRUE(a && b && line);
    const ProcessResult result = Corvane({"--baud", "auto", "config", "get", "--all", "--json"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const nlohmann::json array = nlohmann::json::parse(result.out);
    ASSERT_EQ(array.size(), 2u) << result.out;
    EXPECT_EQ(array[0].at("port"), NameOf(210));
    EXPECT_EQ(array[0].at("radioPower"), 11);
    EXPECT_EQ(array[1].at("port"), NameOf(211));
    EXPECT_EQ(array[1].at("radioPower"), 22);
    EXPECT_NE(result.err.find("corvane: found the reader on " + NameOf(210) + " at 38400 baud\n"), std::string::npos);
    EXPECT_NE(result.err.find("corvane: found the reader on " + NameOf(211) + " at 9600 baud\n"), std::string::npos);
    EXPECT_NE(result.err.find("corvane: no reader answers on " + NameOf(212)), std::string::npos) << result.err;
    EXPECT_EQ(Heard(*line), kSilentLineHears);
}

TEST_F(FindTest, BaudAutoRefusesAReaderInItsBootloader)
{
    auto reader = StartBootloaderAt(210, true);
    ASSERT_TRUE(reader);
    const ProcessResult result = Corvane({"--port", "COM210", "--baud", "auto", "config", "defaults"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
        "corvane: the reader on COM210 is in its bootloader (chip 0x435): an update was cut short; finish it with: "
        "corvane flash IMAGE --in-bootloader --port COM210\n");
    EXPECT_EQ(reader->ReceivedBytes(), kBootloaderHears);
}

TEST_F(FindTest, BaudAutoMonitorListensAtTheSpeedFound)
{
    ReaderSimulatorOptions options;
    options.configuration.baudRate = 9600;
    auto reader = StartReaderAt(210, options);
    ASSERT_TRUE(reader);
    auto monitor = StartCorvane({"--port", "COM210", "--baud", "auto", "monitor", "--count", "1", "--timeout", "15"});
    EXPECT_EQ(monitor->ErrorLine(kTimeoutMs), "corvane: found the reader on COM210 at 9600 baud");
    EXPECT_EQ(monitor->ErrorLine(kTimeoutMs), "port: " + NameOf(210) + " " + reader->SlavePath());
    const std::vector<std::uint8_t> searched = reader->ReceivedBytes();
    ASSERT_TRUE(ToolListensTo({reader.get()}));
    reader->QueueCardRead(1, 1);
    EXPECT_EQ(monitor->OutputLine(kTimeoutMs), "1A8080008000000000000000 | Facility Code: 1 Tag ID: 1");
    EXPECT_EQ(monitor->Wait(kTimeoutMs), 0);
    // The search asked; the monitor itself wrote nothing.
    EXPECT_TRUE(OnlyRequests(searched));
    EXPECT_EQ(reader->ReceivedBytes(), searched);
}

TEST_F(FindTest, BaudAutoIsRefusedWhereTheSpeedIsNotSearched)
{
    const ProcessResult result = Corvane({"--baud", "auto", "flash", "firmware.bin"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "corvane: --baud auto is taken by config get, set and defaults, monitor and find\n");
}

} // namespace
