// corvane config get, set and defaults.
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "serial/serial_port.h"
#include "tests/cli/cli_fixture.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

// What config get prints for a simulator started without options. The config defaults test
// compares against it too, so the simulator's starting settings and the defaults the tool writes
// must stay the same.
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
    // The same reader is reached with no port named, by its name before and after the command, and
    // by its device path. The JSON is compared as text, so the order of its keys and its being a
    // single line are fixed here as well.
    const Case cases[] = {
        {{"config", "get"}, kDefaultLines},
        {{"--port", kPortName, "config", "get"}, kDefaultLines},
        {{"config", "get", "--port", "COM203"}, kDefaultLines},
        {{"config", "get", "--port", simulator->SlavePath()}, kDefaultLines},
        {{"config", "get", "--json"},
            "{\"formatVersion\":1,\"firmwareVersion\":\"01.05\",\"firmwareCrc\":\"0x00001234\","
            "\"rfModuleVersion\":\"02.03\",\"radioPower\":25,\"timedInterval\":250,\"bufferPeriod\":2,"
            "\"pulseWidth\":80,\"pulsePeriod\":1600,\"serialMode\":\"ASCII\",\"baudRate\":57600}\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = Corvane(c.arguments);
        EXPECT_EQ(result.exitCode, 0) << c.arguments.back() << result.err;
        EXPECT_EQ(result.out, c.out);
        // The name is printed even when the port was given by its device path, so the path is
        // looked up and not just repeated.
        EXPECT_EQ(result.err, "port: " + kPortName + " " + simulator->SlavePath() + "\n"); // stdout is data
    }
}

// A report that lacks part of its payload is not printed: its missing
// fields would read as zeros the reader never had.
TEST_F(CliTest, ConfigGetRefusesAnIncompleteReport)
{
    ReaderSimulatorOptions shortFrame;
    // The full payload is 18 bytes; at 12 the frame still arrives but its last fields are missing.
    shortFrame.application.configurationPayload = 12;
    StartReader(shortFrame);
    for (const char* format : {"", "--json"}) {
        std::vector<std::string> arguments{"config", "get"};
        // The empty entry stands for the plain text form. It must not be passed on, or the tool
        // would receive an empty argument.
        if (*format != '\0') {
            arguments.push_back(format);
        }
        const ProcessResult result = Corvane(arguments);
        EXPECT_EQ(result.exitCode, 1) << format;
        // Nothing may reach stdout in either form, so a script that reads the JSON does not get
        // half a configuration.
        EXPECT_EQ(result.out, "") << format;
        EXPECT_EQ(result.err,
            "port: " + kPortName + " " + simulator->SlavePath()
                + "\ncorvane: the reader sent an incomplete configuration (12 of 18 bytes) on " + kPortName + "\n")
            << format;
    }
}

TEST_F(CliTest, ConfigSetWritesReadsBackAndFollowsTheBaudRate)
{
    StartReader();
    // Changes four of the seven settings in one call, with the mode in lower case.
    const ProcessResult result = Corvane(
        {"config", "set", "--radio-power", "20", "--pulse-period", "2000", "--mode", "hid", "--reader-baud", "19200"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("Radio Power: 20 dBm\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Pulse Period: 2000 \u03bcsec\n"), std::string::npos);
    EXPECT_NE(result.out.find("Mode: HID\n"), std::string::npos);
    EXPECT_NE(result.out.find("Timed Interval: 250 msec\n"), std::string::npos); // untouched fields stay
    // Asks the simulator itself, so the new speed is confirmed apart from what the tool printed.
    EXPECT_EQ(simulator->LineSpeed(), 19200u);
    EXPECT_EQ(simulator->Configuration().radioPower, 20);

    // The reader now speaks at 19200 only.
    EXPECT_EQ(Corvane({"config", "get", "--timeout", "0.5"}).exitCode, 1);
    // The same read succeeds at 19200, which shows that the failure before it came from the speed
    // and not from a reader that had stopped answering.
    EXPECT_EQ(Corvane({"config", "get", "--baud", "19200"}).exitCode, 0);
}

// Drops one closing newline, then takes what follows the newline before it. For "a\nb\n" end is 3,
// the search back from index 2 finds the newline at 1, and the result is "b".
std::string LastLine(const std::string& text)
{
    const std::size_t end = text.size() - (!text.empty() && text.back() == '\n' ? 1 : 0);
    // With end at 0, end - 1 would wrap to the largest size_t and search the whole text, so the
    // search starts at 0 instead. When no newline is found the text is a single line and is taken
    // from its start.
    const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

// A write that changes the reader's line speed ends with the new speed and
// the --baud to give from now on; one that keeps it says nothing of it.
TEST_F(CliTest, AfterASpeedChangeTheToolSaysTheSpeed)
{
    struct Case {
        std::uint32_t readerBaud;
        std::vector<std::string> arguments;
        std::string lastLine;
    };
    // The second case moves the reader back to 57600 through the defaults. The third asks for the
    // speed the reader already has, and the fourth gives --baud, which is the speed to talk at and
    // not a setting; neither may announce a change.
    const Case cases[] = {
        {57600, {"config", "set", "--reader-baud", "19200"},
            "The reader's line speed is now 19200 baud: give --baud 19200 from now on."},
        {19200, {"-b", "19200", "config", "defaults"},
            "The reader's line speed is now 57600 baud: give --baud 57600 from now on."},
        {57600, {"config", "set", "--reader-baud", "57600", "--radio-power", "20"}, "Mode: ASCII"},
        {38400, {"config", "set", "--baud", "38400", "--radio-power", "20"}, "Mode: ASCII"},
    };
    for (const Case& c : cases) {
        ReaderSimulatorOptions options;
        // The simulator must start at the speed the case's command talks at, or the command would
        // get no answer.
        options.configuration.baudRate = c.readerBaud;
        StartReader(options);
        const ProcessResult result = Corvane(c.arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        // "Mode: ASCII" is the last line of the printed configuration, so finding it last proves
        // that no sentence about the speed follows.
        EXPECT_EQ(LastLine(result.out), c.lastLine) << c.readerBaud;
    }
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
        EXPECT_EQ(result.exitCode, 2) << c.err; // a usage error, as any value the command line cannot take
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
    }
    // One reader serves the whole loop, so a byte sent in any of the cases would show here.
    EXPECT_TRUE(simulator->ReceivedBytes().empty());
}

// Whether the reader has heard a Set Configuration frame of any content.
bool HeardSetConfiguration(const ReaderSimulator& simulator)
{
    const auto heard = simulator.ReceivedBytes();
    // The test of config apply has the same function; each is in an unnamed namespace of its own,
    // so the two do not clash when linked together.
    const std::uint8_t header[] = {0x10, 0x02, 0x00, 0x0B, 0x01, 0x01};
    return std::search(heard.begin(), heard.end(), std::begin(header), std::end(header)) != heard.end();
}

TEST_F(CliTest, ConfigSetWithNothingToChangeIsAUsageError)
{
    StartReader();
    // The first list is spelled out as a vector because the element type of the braced list is
    // deduced from it. --timeout says how long to wait and sets nothing in the reader, so with it
    // there is still nothing to change.
    for (const std::vector<std::string>& arguments :
        {std::vector<std::string>{"config", "set"}, {"config", "set", "--timeout", "1"}}) {
        const ProcessResult result = Corvane(arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments.size();
        EXPECT_EQ(result.err,
            "corvane: config set: nothing to change; give one or more of --radio-power, --timed-interval, "
            "--buffer-period, --pulse-width, --pulse-period, --mode, --reader-baud\n");
    }
    EXPECT_TRUE(simulator->ReceivedBytes().empty());
}

// Set against readers that do not do as asked: each fails, names what is
// wrong, and writes nothing unless the reader's report could be trusted.
TEST_F(CliTest, ConfigSetChecksWhatTheReaderReportsAndDid)
{
    // The member "written" says whether a Set Configuration frame must have reached the reader: a
    // write that is ignored was still sent, while a report that cannot be used must stop the
    // command before sending.
    struct Case {
        const char* name;
        ReaderSimulatorOptions options;
        std::vector<std::string> arguments;
        bool written;
        std::string err;
    };
    ReaderSimulatorOptions ignoring;
    ignoring.application.ignoreSetConfiguration = true;
    ReaderSimulatorOptions shortFrame;
    shortFrame.application.configurationPayload = 12;
    ReaderSimulatorOptions loud;
    // Both the power and the pulse period are out of range. When just the period is asked for, the
    // power of 30 would have to be written back as reported, and that is what is refused.
    loud.configuration.radioPower = 30;
    loud.configuration.pulsePeriod = 100;
    // In the first case the pulse width asked for is the 80 the reader already has, so it is not
    // among the settings named as not taken.
    const Case cases[] = {
        {"ignores the write", ignoring, {"--radio-power", "20", "--mode", "HID", "--pulse-width", "80"}, true,
            "corvane: the reader did not take the configuration: radio power (asked 20, reports 25), mode (asked "
            "HID, reports ASCII)\n"},
        {"short report", shortFrame, {"--radio-power", "20"}, false,
            "corvane: the reader sent an incomplete configuration (12 of 18 bytes); nothing was written\n"},
        {"out of range, not asked", loud, {"--pulse-period", "2000"}, false,
            "corvane: the reader reports radio power 30, out of range (2 to 25 dBm); nothing was written (give "
            "--radio-power to set it)\n"},
    };
    for (const Case& c : cases) {
        // Each case starts its own reader, so the frame written in the first one does not count in
        // the others.
        StartReader(c.options);
        std::vector<std::string> arguments = {"config", "set"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProcessResult result = Corvane(arguments);
        // A failure of the reader gives 1, where a value the command line refuses gives 2.
        EXPECT_EQ(result.exitCode, 1) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        // Here the port line is on stdout, unlike for config get, whose stdout is kept for the
        // data. It is there even on failure, because the port is named before the reader is asked.
        EXPECT_EQ(result.out, "port: " + kPortName + " " + simulator->SlavePath() + "\n") << c.name;
        EXPECT_EQ(HeardSetConfiguration(*simulator), c.written) << c.name;
    }
    // Asked values replace the ones out of range.
    StartReader(loud);
    // Naming both bad settings leaves no reported value out of range to write back, so the same
    // reader can now be repaired.
    const ProcessResult result = Corvane({"config", "set", "--radio-power", "20", "--pulse-period", "2000"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(simulator->Configuration().radioPower, 20);
    EXPECT_EQ(simulator->Configuration().pulsePeriod, 2000);
}

TEST_F(CliTest, ConfigDefaultsSendsTheDefaultsFrame)
{
    ReaderSimulatorOptions options;
    // The starting power and mode differ from the defaults, so the checks below cannot pass unless
    // the write took effect.
    options.configuration.radioPower = 7;
    options.configuration.serialMode = 2;
    StartReader(options);
    // The trace goes to stderr, so stdout can still be compared in full.
    const ProcessResult result = Corvane({"config", "defaults", "--trace"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
        "port: " + kPortName + " " + simulator->SlavePath() + "\n"
            + kDefaultLines); // as the reader reports them after the write
    // The 0x0B is the 11 bytes of settings at the end, and 0x74 0xB5 is their checksum, as the
    // trace below prints both. Numbers of two bytes have the high byte first: 0x19 is the power of
    // 25, 0x00 0xFA the interval of 250, 0x50 the pulse width of 80 and 0x06 0x40 the pulse period
    // of 1600.
    const std::vector<std::uint8_t> defaults = {0x10, 0x02, 0x00, 0x0B, 0x01, 0x01, 0x74, 0xB5, 0x19, 0x01, 0x00, 0xFA,
        0x50, 0x06, 0x40, 0x02, 0x02, 0x40, 0x01};
    EXPECT_TRUE(ReaderHears(defaults, 3000));
    EXPECT_EQ(simulator->Configuration().radioPower, 25);
    EXPECT_EQ(simulator->SerialMode(), 1);
    EXPECT_NE(result.err.find("Set Default Parameters CRC should be:0x74B5 on 11 bytes."), std::string::npos);
    EXPECT_NE(result.err.find("(11 bytes):  0x19 0x01 0x00 0xFA"), std::string::npos);
}

TEST_F(CliTest, ConfigDefaultsFailsWhenTheReaderDoesNotConfirm)
{
    ReaderSimulatorOptions ignoring;
    ignoring.configuration.radioPower = 7;
    ignoring.configuration.serialMode = 2;
    ignoring.application.ignoreSetConfiguration = true;
    StartReader(ignoring);
    // Not const, since the second half of the test assigns to it again.
    ProcessResult result = Corvane({"config", "defaults"});
    EXPECT_EQ(result.exitCode, 1);
    // Just the two settings that differ from the defaults are named; the others already had the
    // values written.
    EXPECT_EQ(result.err,
        "corvane: the reader did not take the configuration: radio power (asked 25, reports 7), mode (asked ASCII, "
        "reports HID)\n");
    EXPECT_EQ(result.out, "port: " + kPortName + " " + simulator->SlavePath() + "\n");

    // A reader at another speed hears nothing it could take for the defaults.
    ReaderSimulatorOptions elsewhere;
    // The tool talks at 57600 here, so it gets no report and must give up before writing.
    elsewhere.configuration.baudRate = 9600;
    StartReader(elsewhere);
    result = Corvane({"config", "defaults", "--timeout", "0.3"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("no configuration from the reader on " + kPortName + " at 57600 baud within 0.3 s"),
        std::string::npos)
        << result.err;
    EXPECT_FALSE(HeardSetConfiguration(*simulator));
    // The speed would be 57600 if the defaults had been taken.
    EXPECT_EQ(simulator->Configuration().baudRate, 9600u);
}

} // namespace

namespace {

// Every reader's configuration, read at the same time: a JSON array in the
// order named, each object led by its port; one that does not answer fails
// the command without hiding the others.
TEST_F(ManyReadersTest, ConfigGetPrintsEveryReadersConfiguration)
{
    ReaderSimulatorOptions hid;
    hid.configuration.radioPower = 20;
    hid.configuration.serialMode = 2;
    auto first = StartReaderAt(203);
    auto second = StartReaderAt(204, hid);
    ASSERT_TRUE(first && second);
    // Builds the expected object for one reader; just the port, power and mode vary between the
    // readers used here.
    const auto object = [](const std::string& port, int radioPower, const char* mode) {
        return nlohmann::json::parse(R"({"port":")" + port
            + R"(","formatVersion":1,"firmwareVersion":"01.05","firmwareCrc":"0x00001234","rfModuleVersion":"02.03","radioPower":)"
            + std::to_string(radioPower)
            + R"(,"timedInterval":250,"bufferPeriod":2,"pulseWidth":80,"pulsePeriod":1600,"serialMode":")" + mode
            + R"(","baudRate":57600})");
    };
    struct Case {
        std::vector<std::string> arguments;
        nlohmann::json array;
        std::string portLines;
    };
    const std::string firstLine = "port: " + NameOf(203) + " " + first->SlavePath() + "\n";
    const std::string secondLine = "port: " + NameOf(204) + " " + second->SlavePath() + "\n";
    // The second case names COM204 before the command and COM203 after it: the array and the port
    // lines must follow that order and not the port numbers, and the names stay as typed.
    const Case cases[] = {
        {{"config", "get", "--all", "--json"}, {object(NameOf(203), 25, "ASCII"), object(NameOf(204), 20, "HID")},
            firstLine + secondLine},
        {{"--port", "COM204", "config", "get", "--port", "COM203", "--json"},
            {object("COM204", 20, "HID"), object("COM203", 25, "ASCII")}, secondLine + firstLine},
    };
    for (const Case& c : cases) {
        const ProcessResult result = Corvane(c.arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, c.portLines); // stdout is the data
        ASSERT_EQ(result.out.back(), '\n');
        // The first newline is also the last character, so there is exactly one line.
        EXPECT_EQ(result.out.find('\n'), result.out.size() - 1); // one line
        const nlohmann::json parsed = nlohmann::json::parse(result.out, nullptr, false);
        EXPECT_EQ(parsed, c.array) << result.out;
        // nlohmann::json sorts its keys, so the comparison above cannot see their order. The
        // ordered type keeps them as written and can show that "port" comes first.
        const auto ordered = nlohmann::ordered_json::parse(result.out, nullptr, false);
        ASSERT_TRUE(ordered.is_array() && !ordered.empty());
        EXPECT_EQ(ordered[0].begin().key(), "port");
    }

    const ProcessResult text = Corvane({"config", "get", "--all"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    // The second reader differs from the defaults in two lines. The counts 15 and 11 are the
    // lengths of the pieces being replaced, "Radio Power: 25" and "Mode: ASCII".
    std::string secondLines = kDefaultLines;
    secondLines.replace(secondLines.find("Radio Power: 25"), 15, "Radio Power: 20");
    secondLines.replace(secondLines.find("Mode: ASCII"), 11, "Mode: HID");
    // In text form each reader's lines come under its own "Port:" heading on stdout, with a blank
    // line between readers.
    EXPECT_EQ(text.out, "Port: " + NameOf(203) + "\n" + kDefaultLines + "\nPort: " + NameOf(204) + "\n" + secondLines);

    ReaderSimulatorOptions slow;
    slow.configuration.baudRate = 9600; // silent at 57600
    auto third = StartReaderAt(205, slow);
    ASSERT_TRUE(third);
    const ProcessResult partial = Corvane({"config", "get", "--all", "--json", "--timeout", "0.5"});
    EXPECT_EQ(partial.exitCode, 1);
    // Numbers the readers from 203 upwards, so it fits just readers on consecutive ports given in
    // order. That is why the line for port 206 is written out separately below.
    const auto portLines = [](std::initializer_list<const ReaderSimulator*> readers) {
        std::string lines;
        std::uint32_t com = 203;
        for (const ReaderSimulator* reader : readers) {
            lines += "port: " + NameOf(com++) + " " + reader->SlavePath() + "\n";
        }
        return lines;
    };
    EXPECT_EQ(partial.err,
        portLines({first.get(), second.get(), third.get()}) + "corvane: no configuration from the reader on " + NameOf(205)
            + " at 57600 baud within 0.5 s. Is it set to another speed? It can be set to 57600, 38400, 19200, 14400 "
              "or 9600 baud: try another with --baud, e.g. --baud 38400. Is it on another port? 'corvane ports' "
              "lists them. Was it left in its bootloader by an update that did not finish? Then write its firmware "
              "again with: corvane flash FILE --in-bootloader\n");
    // The silent reader has no entry at all, neither null nor an empty object, so a script must
    // match entries by "port" and not by position.
    EXPECT_EQ(nlohmann::json::parse(partial.out, nullptr, false),
        nlohmann::json({object(NameOf(203), 25, "ASCII"), object(NameOf(204), 20, "HID")}));

    // A reader whose report lacks part of its payload is left out the same way.
    Unplug(third, 205);
    ReaderSimulatorOptions shortFrame;
    shortFrame.application.configurationPayload = 12;
    auto fourth = StartReaderAt(206, shortFrame);
    ASSERT_TRUE(fourth);
    // No short timeout is needed, as this reader does answer; what fails is the length of its
    // answer.
    const ProcessResult incomplete = Corvane({"config", "get", "--all", "--json"});
    EXPECT_EQ(incomplete.exitCode, 1);
    // The message names the port, as it must when several readers are read at once. Port 205 no
    // longer appears because its reader was unplugged.
    EXPECT_EQ(incomplete.err,
        portLines({first.get(), second.get()}) + "port: " + NameOf(206) + " " + fourth->SlavePath()
            + "\ncorvane: the reader sent an incomplete configuration (12 of 18 bytes) on " + NameOf(206) + "\n");
    EXPECT_EQ(nlohmann::json::parse(incomplete.out, nullptr, false),
        nlohmann::json({object(NameOf(203), 25, "ASCII"), object(NameOf(204), 20, "HID")}));
}

} // namespace
