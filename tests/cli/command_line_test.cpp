// The command line itself: usage errors that say what was wrong, and help
// that fits a terminal.
#include <sstream>

#include "tests/cli/cli_fixture.h"
#include "tools/cli/command_words.h"
#include "tools/cli/help_formatter.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

// Text without a newline comes back whole, since find then gives npos, which substr takes as "to
// the end".
std::string FirstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

// Columns of a UTF-8 line: every byte that does not continue a character.
std::size_t Columns(const std::string& line)
{
    std::size_t columns = 0;
    for (const char c : line) {
        // A UTF-8 continuation byte has 10 as its top two bits, so masking with 0xC0 leaves 0x80.
        // The Greek mu is the bytes CE BC: CE adds one column and BC none.
        columns += (static_cast<unsigned char>(c) & 0xC0) == 0x80 ? 0 : 1;
    }
    return columns;
}

// Joined with "and" for the unknown-command message. The message for no command at all joins the
// same names with "or" and is spelled out in its case, so a new command means a change in both
// places.
const char* const kCommands = "config, ports, monitor, flash, verify, read, unprotect and find";

// Each is refused before any port is opened, with exit code 2 and a first
// line that begins "corvane: ".
TEST_F(CliTest, UsageErrorsSayWhatWasWrongAndExitWithTwo)
{
    // The reader runs throughout so that the check after the loop can show that none of the cases
    // sent it anything.
    StartReader();
    struct Case {
        std::vector<std::string> arguments;
        std::string firstLine;
    };
    // Cases with options before the command show that an option's value is not taken for the
    // command: in "-p COM203 -b 9600 mon" the word looked up is "mon".
    const Case cases[] = {
        {{}, "corvane: 'corvane' needs a command: config, ports, monitor, flash, verify, read, unprotect or find"},
        {{"flsh", "x.bin"},
            "corvane: unknown command 'flsh' (did you mean 'flash'?); the commands are " + std::string(kCommands)},
        {{"frobnicate"}, "corvane: unknown command 'frobnicate'; the commands are " + std::string(kCommands)},
        {{"--port", "COM203", "confg", "get"},
            "corvane: unknown command 'confg' (did you mean 'config'?); the commands are " + std::string(kCommands)},
        {{"-p", "COM203", "-b", "9600", "mon"},
            "corvane: unknown command 'mon' (did you mean 'monitor'?); the commands are " + std::string(kCommands)},
        {{"config"}, "corvane: 'corvane config' needs a command: get, set, defaults or apply"},
        {{"--trace", "config", "--port", "COM203"},
            "corvane: 'corvane config' needs a command: get, set, defaults or apply"},
        {{"config", "gte"},
            "corvane: unknown command 'gte' (did you mean 'get'?); the config commands are get, set, defaults and "
            "apply"},
        {{"--bogus", "ports"}, "corvane: The following argument was not expected: --bogus"},
        {{"config", "set", "--radio-power", "x"}, "corvane: Could not convert: --radio-power = x"},
        {{"config", "set", "--radio-power", "30"}, "corvane: radio power 30 is out of range (2 to 25 dBm)"},
        {{"config", "set", "--mode", "binary"}, "corvane: mode binary is not ASCII or HID"},
        {{"--baud", "0", "config", "get"},
            "corvane: --baud: 0 is not a speed the reader can be set to (57600, 38400, 19200, 14400, 9600, or auto)"},
        {{"monitor", "--timeout", "-3"}, "corvane: --timeout: -3 is not a time in seconds from 0 to 10000000"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = Corvane(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.firstLine;
        EXPECT_EQ(FirstLine(result.err), c.firstLine);
        EXPECT_EQ(result.out, "") << c.firstLine;
    }
    EXPECT_TRUE(simulator->ReceivedBytes().empty());
}

TEST(CommandWords, ASlipIsTakenForTheNearestCommand)
{
    // "raed" and "redo" are both two edits from the four-letter "read", yet just the first is
    // accepted, so a limit on edits by word length cannot satisfy both: swapped neighbours have to
    // be told apart from other edits. The empty word is the beginning of every command and must
    // still give no suggestion.
    const std::vector<std::string> known = {"ports", "config", "monitor", "flash", "verify", "read"};
    const struct {
        const char* word;
        std::optional<std::string> meant;
    } cases[] = {
        {"flsh", "flash"}, // one letter left out
        {"falsh", "flash"}, // two swapped: two edits
        {"raed", "read"},
        {"port", "ports"}, // the beginning of one
        {"c", "config"},
        {"verfiy", "verify"},
        {"monitro", "monitor"},
        {"redo", std::nullopt}, // two edits from "read", but short
        {"upgrade", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::ClosestWord(c.word, known), c.meant) << c.word;
    }
}

// The help of the tool, of "config" and of every command: no line wider than
// 80 columns, and each command's help lists the tool's options it takes.
TEST(CommandLineHelp, FitsATerminalAndShowsTheToolsOptions)
{
    const std::vector<std::vector<std::string>> commands = {{}, {"ports"}, {"config"}, {"config", "get"},
        {"config", "set"}, {"config", "defaults"}, {"config", "apply"}, {"monitor"}, {"flash"}, {"verify"}, {"read"}};
    for (const std::vector<std::string>& command : commands) {
        std::vector<std::string> arguments = command;
        arguments.push_back("--help");
        const ProcessResult result = Corvane(arguments);
        const std::string name = command.empty() ? "corvane" : command.back();
        ASSERT_EQ(result.exitCode, 0) << name;
        std::istringstream lines(result.out);
        std::string line;
        std::size_t count = 0;
        while (std::getline(lines, line)) {
            ++count;
            EXPECT_LE(Columns(line), 80u) << name << ": " << line;
        }
        // Guards the width check above, which would pass on empty output.
        EXPECT_GT(count, 5u) << name;
        // True for a command that does work itself; the bare tool and "config", which groups
        // others, are the two exceptions.
        const bool runs = !command.empty() && command != std::vector<std::string>{"config"};
        for (const char* option : {"\n  -p,--port PORT", "\n  -b,--baud BAUD", "\n  --trace"}) {
            // The options must be in the tool's own help and in that of commands that run, and
            // absent from that of "config". The newline and two spaces in the pattern tie it to
            // the start of a line, so a mention in running text does not count.
            EXPECT_EQ(result.out.find(option) != std::string::npos, runs || command.empty()) << name << option;
        }
        EXPECT_EQ(result.out.find("Options of the tool (before or after the command):\n") != std::string::npos, runs)
            << name;
    }
    const ProcessResult tool = Corvane({"--help"});
    for (const char* status : {"\n  0    done", "\n  1    failed", "\n  2    usage error", "\n  130  stopped by"}) {
        EXPECT_NE(tool.out.find(status), std::string::npos) << status;
    }
}

TEST(CommandLineHelp, WrapsAtSpacesKeepingTheIndentation)
{
    // At width 9, "one two" takes 7 columns and "three" would make it 13, so it moves down; "three
    // four" would be 10. With its indentation "  one two" is exactly 9 and fits. A word wider than
    // the limit stays whole on its own line, and newlines already in the text are kept.
    const struct {
        const char* text;
        std::size_t width;
        const char* wrapped;
    } cases[] = {
        {"one two three four", 9, "one two\nthree\nfour"}, {"  one two three", 9, "  one two\n  three"},
        {"short\n\nlines stay", 20, "short\n\nlines stay"}, {"a verylongword b", 5, "a\nverylongword\nb"},
        {"\u03bcsec \u03bcsec", 9, "\u03bcsec \u03bcsec"}, // nine columns, eleven bytes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::WrapText(c.text, c.width), c.wrapped) << c.text;
    }
}

} // namespace
