// corvane: the reader setup tool for installers and scripts.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "support/debug_trace.h"
#include "support/version.h"
#include "tools/cli/command_support.h"
#include "tools/cli/console.h"
#include "tools/cli/port_argument.h"
#include "tools/cli/port_system.h"

int main(int argc, char** argv)
{
    using namespace corvane::cli;

    CLI::App app{"Corvane LX/NX reader setup from the command line", "corvane"};
    app.set_version_flag("--version", std::string("corvane ") + corvane::kProductVersionText);
    app.require_subcommand(1);
    app.fallthrough();
    CommonOptions common;
    app.add_option("--port", common.ports, kPortOptionHelp)
        ->allow_extra_args(false)
        ->check(CLI::Validator([](std::string& value) { return PortArgumentProblem(value); }, "PORT"));
    app.add_option("--baud", common.baud, "Line speed of the port, bit/s: a speed the reader can be set to")
        ->capture_default_str()
        ->check(ReaderBaudRate());
    app.add_flag("--trace", common.trace, "Write the diagnostic trace to standard error");
    app.add_flag("-q,--quiet", common.quiet, "Show no progress on standard error (flash, verify, read)");

    auto* config = app.add_subcommand("config", "Read or write the reader's configuration");
    config->require_subcommand(1);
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
    };
    CheckTimeouts(app);

    const ConsoleSession console;
    const std::vector<std::string> arguments = CommandLineArguments(argc, argv);
    std::vector<const char*> argumentTexts;
    for (const std::string& argument : arguments) {
        argumentTexts.push_back(argument.c_str());
    }
    try {
        app.parse(static_cast<int>(argumentTexts.size()), argumentTexts.data());
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kUsageError;
    }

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
    if (common.ports.size() > 1 && !chosen->manyPorts) {
        return UsageError("--port may be given only once for this command (monitor and config get take several)");
    }

    RouteTrace(common.trace);
    const int result = FinishStandardOutput(chosen->run());
    corvane::SetTraceSink(nullptr);
    return result;
}
