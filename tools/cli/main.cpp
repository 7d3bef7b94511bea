// corvane: the reader setup tool for installers and scripts.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/debug_trace.h"
#include "support/version.h"
#include "tools/cli/command_support.h"
#include "tools/cli/command_words.h"
#include "tools/cli/console.h"
#include "tools/cli/help_formatter.h"
#include "tools/cli/port_argument.h"
#include "tools/cli/port_system.h"

namespace {

using namespace corvane::cli;

// Keep each line within kHelpWidth: a longer one would be wrapped by the help formatter and lose
// the gaps that align its columns.
constexpr const char* kExitStatusText = "Exit status:\n"
                                        "  0    done (a firmware update verified)\n"
                                        "  1    failed; the message on standard error says where and why\n"
                                        "  2    usage error: the command line, or a value out of range\n"
                                        "  130  stopped by Ctrl-C or SIGTERM during flash, verify or read\n";

// Every parse error as one line that begins with the tool's name, then where
// to look.
std::string ParseFailureText(const CLI::App*, const CLI::Error& error)
{
    return std::string("corvane: ") + error.what() + "\nRun 'corvane --help' (or 'corvane COMMAND --help') for more.\n";
}

// Binds the options to common by reference, so common must outlive the parse; its fields change
// only while app.parse runs.
void AddToolOptions(CLI::App& app, CommonOptions& common)
{
    app.add_option("-p,--port", common.ports, kPortOptionHelp)
        ->allow_extra_args(false)
        ->type_name("PORT")
        ->check(CLI::Validator([](std::string& value) { return PortArgumentProblem(value); }, ""));
    app.add_option_function<std::string>(
           "-b,--baud",
           [&common](const std::string& value) {
               // "auto" sets autoBaud and leaves baud as it was; a number clears autoBaud and
               // replaces baud. CLI11 runs the check below before this callback, so stoul sees
               // only text that the check accepted.
               common.autoBaud = value == "auto";
               common.baud = common.autoBaud ? common.baud : static_cast<std::uint32_t>(std::stoul(value));
           },
           "Line speed of the port, bit/s: a speed the reader can be set to, or auto (config, monitor: find it "
           "as 'corvane find' does)")
        ->default_str(std::to_string(common.baud))
        ->type_name("BAUD")
        ->check(ReaderBaudRateOrAuto().description(""));
    app.add_flag("--trace", common.trace, "Write the diagnostic trace to standard error");
    app.add_flag("-q,--quiet", common.quiet, "Show no progress on standard error (flash, verify, read)");
}

// The pointers lead into the strings of arguments, so that vector must stay alive and unchanged
// for as long as the result is used.
std::vector<const char*> ArgumentTexts(const std::vector<std::string>& arguments)
{
    std::vector<const char*> texts;
    for (const std::string& argument : arguments) {
        texts.push_back(argument.c_str());
    }
    return texts;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Corvane LX/NX reader setup from the command line", "corvane"};
    // Subcommands copy settings such as the formatter, the footer and fallthrough from their
    // parent when they are created, so these must be set before the first command is added.
    app.formatter(std::make_shared<HelpFormatter>());
    app.failure_message(ParseFailureText);
    app.footer(kExitStatusText);
    app.set_version_flag("--version", std::string("corvane ") + corvane::kProductVersionText);
    // Exactly one command is required; config asks the same of its own subcommands below.
    app.require_subcommand(1);
    // An option that a command does not know is handed up to its parent, which is what lets --port
    // stand after the command's name.
    app.fallthrough();
    CommonOptions common;
    AddToolOptions(app, common);

    auto* config = app.add_subcommand("config", "Read or write the reader's configuration");
    config->require_subcommand(1);
    // Braced initialisers run from left to right, so the commands are registered in this order.
    const Command commands[] = {
        AddPortsCommand(app, common),
        AddConfigGetCommand(*config, common),
        AddConfigSetCommand(*config, common),
        AddConfigDefaultsCommand(*config, common),
        AddMonitorCommand(app, common),
        AddFlashCommand(app, common),
        AddVerifyCommand(app, common),
        AddReadCommand(app, common),
        AddUnprotectCommand(app, common),
        AddFindCommand(app, common),
        AddConfigApplyCommand(*config, common),
    };
    CheckTimeouts(app);

    const ConsoleSession console;
    const std::vector<std::string> arguments = CommandLineArguments(argc, argv);
    std::vector<const char*> argumentTexts = ArgumentTexts(arguments);
    try {
        app.parse(static_cast<int>(argumentTexts.size()), argumentTexts.data());
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // A problem found in the command words takes the place of CLI11's own message. Otherwise
        // app.exit prints the error through ParseFailureText, and its return value is dropped so
        // that every parse error gives kUsageError.
        if (const std::string problem = CommandWordProblem(app, arguments); !problem.empty()) {
            return UsageError(problem);
        }
        app.exit(e);
        return kUsageError;
    }

    // The first --port also becomes the single port; with none given, common.port keeps its
    // earlier value.
    if (!common.ports.empty()) {
        common.port = common.ports.front();
    }
    const Command* chosen = nullptr;
    for (const Command& command : commands) {
        if (command.subcommand->parsed()) {
            chosen = &command;
        }
    }
    if (chosen == nullptr) {
        return kUsageError;
    }
    // This and the --baud auto check have to wait until parsing is over, because the options
    // belong to the tool while the limits depend on the command chosen.
    if (common.ports.size() > 1 && !chosen->manyPorts) {
        return UsageError(
            "--port may be given only once for this command (monitor, find, flash, verify, config get and config "
            "apply take several)");
    }
    if (common.autoBaud && !chosen->autoBaud) {
        return UsageError("--baud auto is taken by config get, set and defaults, monitor and find");
    }
    // The default port passes the same test as --port, and a bad one ends the tool before the
    // command runs. The ports command is exempt, so it still runs when this value is wrong.
    if (const std::string port = DefaultPortArgument(); !port.empty() && chosen->subcommand->get_name() != "ports") {
        if (const std::string problem = PortArgumentProblem(port); !problem.empty()) {
            return UsageError("CORVANE_PORT: " + problem);
        }
    }

    RouteTrace(common.trace);
    // The command runs first, as the argument, and FinishStandardOutput then turns its exit code
    // into the final one. The trace sink is removed only after both, so either can still write to
    // the trace.
    const int result = FinishStandardOutput(chosen->run());
    corvane::SetTraceSink(nullptr);
    return result;
}
