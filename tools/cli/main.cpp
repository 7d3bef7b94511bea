// corvane: the reader setup tool for installers and scripts.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "support/debug_trace.h"
#include "support/version.h"
#include "tools/cli/command_support.h"
#include "tools/cli/port_argument.h"

int main(int argc, char** argv)
{
    using namespace corvane::cli;

    CLI::App app{"Corvane LX/NX reader setup from the command line", "corvane"};
    app.set_version_flag("--version", std::string("corvane ") + corvane::kProductVersionText);
    app.require_subcommand(1);
    app.fallthrough();
    CommonOptions common;
    app.add_option("--port", common.ports,
           "Port: a display name, COM<N>, or a device path (default: the first USB serial adapter); "
           "monitor and config get take it more than once")
        ->allow_extra_args(false)
        ->check(CLI::Validator([](std::string& value) { return PortArgumentProblem(value); }, "PORT"));
    app.add_option("--baud", common.baud, "Line speed of the port, bit/s: a speed the reader can be set to")
        ->capture_default_str()
        ->check(ReaderBaudRate());
    app.add_flag("--trace", common.trace, "Write the diagnostic trace to standard error");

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
    };
    CheckTimeouts(app);

    try {
        app.parse(argc, argv);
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

    corvane::NullTraceSink silent;
    if (!common.trace) {
        corvane::SetTraceSink(&silent);
    }
    const int result = chosen->run();
    corvane::SetTraceSink(nullptr);
    return result;
}
