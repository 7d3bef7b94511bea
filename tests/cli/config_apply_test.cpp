// Site profiles and corvane config apply.
#include <fstream>

#include <nlohmann/json.hpp>

#include "tests/cli/cli_fixture.h"
#include "tools/cli/site_profile.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

// Compares the seven settings a profile can carry, field by field. A setting added to profiles has
// to be added here too, or the tests below would not notice it being lost.
bool SameSettings(const ReaderConfiguration& a, const ReaderConfiguration& b)
{
    return a.radioPower == b.radioPower && a.timedInterval == b.timedInterval && a.pulseWidth == b.pulseWidth
        && a.pulsePeriod == b.pulsePeriod && a.bufferPeriod == b.bufferPeriod && a.serialMode == b.serialMode
        && a.baudRate == b.baudRate;
}

// Whether the reader has heard a Set Configuration frame of any content.
bool HeardSetConfiguration(const ReaderSimulator& simulator)
{
    // Copied into a local so that begin and end belong to the same buffer.
    const auto heard = simulator.ReceivedBytes();
    // The part of the frame that stands before the checksum and the settings, so it matches
    // whatever values were written.
    const std::uint8_t header[] = {0x10, 0x02, 0x00, 0x0B, 0x01, 0x01};
    return std::search(heard.begin(), heard.end(), std::begin(header), std::end(header)) != heard.end();
}

// Adds profile files to the fixture with several readers. They are written to the port map's
// directory, and the tests hand their full paths to the tool.
class ConfigApplyTest : public ManyReadersTest {
protected:
    // Profiles share one name by default, so a second call overwrites the first file. A test that
    // needs two profiles at once must name them.
    std::string WriteProfile(const std::string& text, const std::string& name = "site.json")
    {
        const std::string path = portMap.Directory() + "/" + name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before another process is told its path. Binary mode keeps the bytes exactly as
        // given.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // The line the tool prints on stderr for a port it uses. Tests with several readers join these
    // in the order the ports are used.
    std::string PortLine(std::uint32_t com, const ReaderSimulator& reader)
    {
        return "port: " + NameOf(com) + " " + reader.SlavePath() + "\n";
    }
};

// Each bound of each setting, and a value either side of it, read straight
// from the panel's table: the lowest and highest pass, one beyond fails.
TEST(SiteProfile, EachSettingIsCheckedAtItsBounds)
{
    struct Case {
        const char* key;
        long long low;
        long long high;
        const char* name;
        const char* unit;
    };
    // The order matters: a row's index is also the setting's place in request.parameters. It
    // differs from the order of ReaderConfiguration's fields, where pulse width and pulse period
    // come before buffer period.
    const Case cases[] = {
        {"radioPower", 2, 25, "radio power", "dBm"},
        {"timedInterval", 250, 5000, "timed interval", "msec"},
        {"bufferPeriod", 0, 60, "buffer period", "sec"},
        {"pulseWidth", 20, 100, "pulse width", "\u03bcsec"},
        {"pulsePeriod", 200, 20000, "pulse period", "\u03bcsec"},
    };
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Case& c = cases[index];
        // Builds the smallest valid profile around one setting, such as
        // {"formatVersion":1,"radioPower":25}, so that a refusal can have no other cause than the
        // value.
        const auto profile = [&c](long long value) {
            return "{\"formatVersion\":1,\"" + std::string(c.key) + "\":" + std::to_string(value) + "}";
        };
        for (const long long value : {c.low, c.high}) {
            cli::ConfigurationRequest request;
            std::string message;
            EXPECT_TRUE(cli::ParseProfile(profile(value), request, message)) << message;
            // Starts with no parameter set and fills in one, so the comparison also fails if the
            // parser puts the value in a wrong place or touches a neighbour.
            decltype(request.parameters) expected{};
            expected[index] = value;
            EXPECT_EQ(request.parameters, expected) << c.key;
            EXPECT_FALSE(request.serialMode || request.baudRate);
        }
        const std::string range
            = " is out of range (" + std::to_string(c.low) + " to " + std::to_string(c.high) + " " + c.unit + ")";
        // For the buffer period the value below the range is -1, so this also covers a negative
        // number, which must be reported as -1 and not wrap to a large one.
        for (const long long value : {c.low - 1, c.high + 1}) {
            cli::ConfigurationRequest request;
            std::string message;
            EXPECT_FALSE(cli::ParseProfile(profile(value), request, message)) << c.key << value;
            // The inner parentheses make a std::string first; c.name and " " are both character
            // pointers and could not be added to each other.
            EXPECT_EQ(message, c.name + (" " + std::to_string(value)) + range);
            // A refused profile leaves the request empty, so a caller cannot go on to write half
            // of it.
            EXPECT_TRUE(request.IsEmpty());
        }
    }
}

// Profiles that must not reach a reader: each is refused as a usage error
// before any port is opened, naming what is wrong.
TEST_F(ConfigApplyTest, ABadProfileIsRefusedBeforeAnythingIsSent)
{
    // A reader that would answer is present, so the final check that it received nothing shows the
    // refusals came before any traffic.
    auto reader = StartReaderAt(203);
    ASSERT_TRUE(reader);
    struct Case {
        std::string profile;
        std::string problem;
    };
    const Case cases[] = {
        {R"({"formatVersion":1,"radioPower":20,"radioPowr":20})", R"(unknown key "radioPowr")"},
        {R"({"formatVersion":1,"radioPower":20,"\u001b[2J":1})", R"(unknown key "\u001b[2J")"}, // shown, not obeyed
        {R"({"formatVersion":1,"radioPower":26})", "radio power 26 is out of range (2 to 25 dBm)"},
        {R"({"formatVersion":1,"timedInterval":100})", "timed interval 100 is out of range (250 to 5000 msec)"},
        {R"({"formatVersion":1,"bufferPeriod":-1})", "buffer period -1 is out of range (0 to 60 sec)"},
        {R"({"formatVersion":1,"pulseWidth":300})", "pulse width 300 is out of range (20 to 100 \u03bcsec)"},
        {R"({"formatVersion":1,"pulsePeriod":20001})", "pulse period 20001 is out of range (200 to 20000 \u03bcsec)"},
        {R"({"formatVersion":1,"pulsePeriod":18446744073709551615})",
            "pulse period 18446744073709551615 is out of range (200 to 20000 \u03bcsec)"},
        {R"({"formatVersion":1,"baudRate":115200})",
            "reader baud rate 115200 is not one of 57600, 38400, 19200, 14400, 9600"},
        {R"({"formatVersion":1,"serialMode":"binary"})", R"(serialMode must be "ASCII" or "HID", not "binary")"},
        {R"({"formatVersion":1,"serialMode":2})", R"(serialMode must be "ASCII" or "HID", not 2)"},
        {R"({"formatVersion":1,"radioPower":"20"})", R"(radioPower must be a whole number, not "20")"},
        {R"({"formatVersion":1,"radioPower":20.5})", "radioPower must be a whole number, not 20.5"},
        {R"({"formatVersion":1,"radioPower":true})", "radioPower must be a whole number, not true"},
        {R"({"formatVersion":1,"radioPower":20,"firmwareVersion":105})", "firmwareVersion must be a text, not 105"},
        {R"({"formatVersion":2,"radioPower":20,"antenna":"north"})",
            "formatVersion 2 is not one this corvane reads (it reads 1)"},
        {R"({"formatVersion":"1","radioPower":20})", R"(formatVersion "1" is not one this corvane reads (it reads 1))"},
        {R"({"radioPower":20})",
            R"(no formatVersion: a site profile holds "formatVersion":1, as config get --json )"
            "writes it"},
        {R"({"formatVersion":1,"radioPower":20,"radioPower":18})", R"(key "radioPower" given more than once)"},
        {R"({"formatVersion":1,"firmwareVersion":"01.05"})",
            "no setting to write: a site profile holds one or more of radioPower, timedInterval, bufferPeriod, "
            "pulseWidth, pulsePeriod, serialMode, baudRate"},
        {R"([{"formatVersion":1,"radioPower":20}])",
            "not a site profile: it holds a list, not the one object config get --json writes for a reader"},
        {R"({"formatVersion":1,"radioPower":30,"mode":"HID"})",
            R"(radio power 30 is out of range (2 to 25 dBm); unknown key "mode")"},
    };
    for (const Case& c : cases) {
        // The same file is rewritten for each case, so the path in the expected message does not
        // change.
        const std::string path = WriteProfile(c.profile);
        const ProcessResult result = Corvane({"config", "apply", path});
        EXPECT_EQ(result.exitCode, 2) << c.profile;
        EXPECT_EQ(result.err, "corvane: " + path + ": " + c.problem + "\n");
        EXPECT_EQ(result.out, "");
    }
    // Not JSON at all, or no file: the parser's or the system's reason.
    for (const std::string& text : {std::string(R"({"formatVersion":1,)"), std::string()}) {
        // One text is cut off after a comma and the other is an empty file; both must be reported
        // as parse errors, not as profiles without settings.
        const std::string path = WriteProfile(text);
        const ProcessResult result = Corvane({"config", "apply", path});
        EXPECT_EQ(result.exitCode, 2);
        // rfind with position 0 can match just at the start, so this is a "begins with" test. It
        // stops before the column number, which is left to the parser.
        EXPECT_EQ(result.err.rfind("corvane: " + path + ": not JSON: parse error at line 1, column ", 0), 0)
            << result.err;
    }
    const ProcessResult missing = Corvane({"config", "apply", portMap.Directory() + "/none.json"});
    EXPECT_EQ(missing.exitCode, 2);
    // A file that cannot be opened has its own wording, with the path inside the sentence and the
    // system's reason at the end.
    EXPECT_EQ(missing.err,
        "corvane: cannot open the profile " + portMap.Directory() + "/none.json: No such file or directory\n");
    EXPECT_TRUE(reader->ReceivedBytes().empty());
}

// The installer's round: one reader set by hand, its configuration saved
// with config get --json, and that file written to every reader at once;
// each ends with the same settings, which config get then shows.
TEST_F(ConfigApplyTest, AProfileSavedFromOneReaderSetsEveryReaderAlike)
{
    // Each setting except the line speed differs from the simulator's defaults, so one that is
    // dropped on the way would leave a reader visibly different. The speed stays at 57600 because
    // the commands below give no --baud.
    ReaderSimulatorOptions model;
    model.configuration = {18, 500, 50, 1000, 5, 57600, 2};
    auto first = StartReaderAt(203, model);
    auto second = StartReaderAt(204);
    auto third = StartReaderAt(205);
    ASSERT_TRUE(first && second && third);

    const ProcessResult saved = Corvane({"--port", "COM203", "config", "get", "--json"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    // The output is saved untouched, with the firmware and RF module keys that are not settings,
    // so the profile parser has to accept those. It is valid JSON because the port line goes to
    // stderr.
    const std::string path = WriteProfile(saved.out);
    const ProcessResult applied = Corvane({"config", "apply", path, "--all"});
    EXPECT_EQ(applied.exitCode, 0) << applied.err;
    // The first reader is written as well, though it already holds these settings, and is reported
    // like the others.
    EXPECT_EQ(applied.out, NameOf(203) + ": taken\n" + NameOf(204) + ": taken\n" + NameOf(205) + ": taken\n");
    EXPECT_EQ(applied.err, PortLine(203, *first) + PortLine(204, *second) + PortLine(205, *third));
    for (const ReaderSimulator* reader : {first.get(), second.get(), third.get()}) {
        EXPECT_TRUE(SameSettings(reader->Configuration(), model.configuration)) << reader->SlavePath();
    }

    const ProcessResult shown = Corvane({"--port", "COM205", "config", "get"});
    EXPECT_EQ(shown.out,
        "Firmware Version: 01.05\nFirmware CRC: 0x00001234\nRF Module Version: 02.03\nRadio Power: 18 dBm\n"
        "Timed Interval: 500 msec\nBuffer Period: 5 sec\nPulse Width: 50 \u03bcsec\nPulse Period: 1000 \u03bcsec\n"
        "Mode: HID\n");
}

// Settings a profile leaves out stay as each reader has them.
TEST_F(ConfigApplyTest, ASettingLeftOutStaysAsTheReaderHasIt)
{
    ReaderSimulatorOptions own;
    // None of the five numbers is a default, so filling a missing setting from the defaults
    // instead of from the reader's own report would be caught.
    own.configuration = {7, 1000, 30, 3000, 9, 57600, 2};
    auto reader = StartReaderAt(203, own);
    ASSERT_TRUE(reader);
    // The mode is given in lower case, which must be accepted. The two settings named change from
    // 7 to 20 and from HID to ASCII.
    const ProcessResult result
        = Corvane({"config", "apply", WriteProfile(R"({"formatVersion":1,"radioPower":20,"serialMode":"ascii"})")});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, NameOf(203) + ": taken\n");
    ReaderConfiguration expected = own.configuration;
    expected.radioPower = 20;
    expected.serialMode = 1;
    EXPECT_TRUE(SameSettings(reader->Configuration(), expected));
}

// A reader that keeps one setting, one that does not answer, one whose
// report cannot be written back, one that takes it all: each line says
// which, the report says the same as JSON, the ones that did not answer or
// could not be written back were written nothing, and the command fails.
TEST_F(ConfigApplyTest, EachReaderIsReportedAndAFieldNotTakenFails)
{
    ReaderSimulatorOptions keeping;
    // This reader takes the frame but leaves its pulse width at 80, which shows when it is read
    // back.
    keeping.application.keepSetting = ConfigurationSetting::PulseWidth;
    ReaderSimulatorOptions elsewhere;
    elsewhere.configuration.baudRate = 9600; // silent at 57600
    auto taking = StartReaderAt(203);
    auto stubborn = StartReaderAt(204, keeping);
    auto silent = StartReaderAt(205, elsewhere);
    ReaderSimulatorOptions odd;
    odd.configuration.pulsePeriod = 100; // below its range, and not in the profile
    auto unwritable = StartReaderAt(206, odd);
    ASSERT_TRUE(taking && stubborn && silent && unwritable);
    // Both values differ from the defaults of 80 and 25, so a setting that was taken can be told
    // from one that was not.
    const std::string path = WriteProfile(R"({"formatVersion":1,"pulseWidth":40,"radioPower":12})");

    const ProcessResult text = Corvane({"config", "apply", path, "--all", "--timeout", "0.4"});
    // The exit code is 1 and not 2: the profile itself is good, and it is the readers that failed.
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_EQ(text.out,
        NameOf(203) + ": taken\n" + NameOf(204) + ": did not take pulse width (asked 40, reports 80)\n" + NameOf(205)
            + ": failed: no configuration from the reader on " + NameOf(205)
            + " at 57600 baud within 0.4 s. Is it set to another speed? It can be set to 57600, 38400, 19200, 14400 "
              "or 9600 baud: try another with --baud, e.g. --baud 38400. Is it on another port? 'corvane ports' "
              "lists them. Was it left in its bootloader by an update that did not finish? Then write its firmware "
              "again with: corvane flash FILE --in-bootloader\n"
            + NameOf(206)
            + ": failed: the reader reports pulse period 100, out of range (200 to 20000 \u03bcsec); nothing was "
              "written (add \"pulsePeriod\" to the profile to set it)\n");
    EXPECT_EQ(stubborn->Configuration().radioPower, 12); // the rest it took
    EXPECT_FALSE(HeardSetConfiguration(*silent));
    EXPECT_FALSE(HeardSetConfiguration(*unwritable));

    // The same readers are used again. The first already holds 12 and 40 from the run above and
    // must still be written and reported as taken, so the report does not depend on whether a
    // value changed.
    const ProcessResult json = Corvane({"config", "apply", path, "--all", "--json", "--timeout", "0.4"});
    EXPECT_EQ(json.exitCode, 1);
    // With exceptions off, bad JSON gives a discarded value that is not an array, so the next
    // check fails and prints the output instead of the test ending in a throw.
    const nlohmann::json report = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_TRUE(report.is_array() && report.size() == 4) << json.out;
    // The whole report of a reader with default settings, apart from the two values the profile
    // changes.
    const auto readBack = [](int radioPower, int pulseWidth) {
        return nlohmann::json{{"formatVersion", 1}, {"firmwareVersion", "01.05"}, {"firmwareCrc", "0x00001234"},
            {"rfModuleVersion", "02.03"}, {"radioPower", radioPower}, {"timedInterval", 250}, {"bufferPeriod", 2},
            {"pulseWidth", pulseWidth}, {"pulsePeriod", 1600}, {"serialMode", "ASCII"}, {"baudRate", 57600}};
    };
    EXPECT_EQ(report[0],
        (nlohmann::json{{"port", NameOf(203)}, {"result", "taken"}, {"written", true},
            {"notTaken", nlohmann::json::array()}, {"readBack", readBack(12, 40)}}));
    // The extra braces around the entry matter: the library turns a list of pairs that begin with
    // strings into an object, and one more level makes notTaken an array holding that object.
    EXPECT_EQ(report[1],
        (nlohmann::json{{"port", NameOf(204)}, {"result", "not taken"}, {"written", true},
            {"notTaken", {{{"field", "pulseWidth"}, {"asked", 40}, {"readBack", 80}}}},
            {"readBack", readBack(12, 80)}}));
    EXPECT_EQ(report[2]["result"], "failed");
    EXPECT_EQ(report[2]["written"], false);
    // Just the start of the error is compared, as the text run above already pins the full advice.
    EXPECT_EQ(report[2]["error"].get<std::string>().rfind("no configuration from the reader on " + NameOf(205), 0), 0u);
    EXPECT_EQ(report[3]["result"], "failed");
    EXPECT_EQ(report[3]["written"], false);
    // Checked again because the second run could have written what the first did not.
    EXPECT_FALSE(HeardSetConfiguration(*silent));
    EXPECT_FALSE(HeardSetConfiguration(*unwritable));
}

// A new line speed in the profile: the reader is read back at it, and the
// line says so; a reader that keeps its speed is found at the old one.
TEST_F(ConfigApplyTest, ASpeedChangeIsReadBackAtTheNewSpeed)
{
    ReaderSimulatorOptions keeping;
    keeping.application.keepSetting = ConfigurationSetting::BaudRate;
    auto moving = StartReaderAt(203);
    auto staying = StartReaderAt(204, keeping);
    ASSERT_TRUE(moving && staying);
    const std::string path = WriteProfile(R"({"formatVersion":1,"baudRate":19200,"radioPower":20})");
    // Naming both ports with a repeated --port is the other way, besides --all, to write to
    // several readers.
    const ProcessResult result
        = Corvane({"config", "apply", path, "--port", "COM203", "--port", "COM204", "--timeout", "0.3"});
    EXPECT_EQ(result.exitCode, 1);
    // The names appear as typed on the command line, so they are literals here, where the tests
    // with --all use NameOf. One reader that falls short is enough for exit code 1, though the
    // other took everything.
    EXPECT_EQ(result.out,
        "COM203: taken, read back at its new line speed, 19200 baud: give --baud 19200 from now on\n"
        "COM204: did not take line speed (asked 19200, reports 57600)\n");
    EXPECT_EQ(moving->LineSpeed(), 19200u);
    EXPECT_EQ(staying->LineSpeed(), 57600u);
    // Keeping the old speed does not stop the rest of the frame from being taken.
    EXPECT_EQ(staying->Configuration().radioPower, 20);
}

// Without --port it changes a reader only when there is one adapter to
// choose: with several it lists them and writes nothing.
TEST_F(ConfigApplyTest, ItWillNotGuessAmongSeveralAdapters)
{
    auto first = StartReaderAt(203);
    auto second = StartReaderAt(204);
    ASSERT_TRUE(first && second);
    const ProcessResult result = Corvane({"config", "apply", WriteProfile(R"({"formatVersion":1,"radioPower":20})")});
    // Counted as a usage error, since what is missing is a choice on the command line.
    EXPECT_EQ(result.exitCode, 2);
    // Looks for the names alone and leaves the wording around them free to change.
    EXPECT_NE(result.err.find(NameOf(203)), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(NameOf(204)), std::string::npos);
    EXPECT_EQ(result.out, "");
    // Both readers are checked, because writing to either would have been a guess.
    EXPECT_TRUE(first->ReceivedBytes().empty());
    EXPECT_TRUE(second->ReceivedBytes().empty());
}

} // namespace
