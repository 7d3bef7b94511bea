// corvane config defaults: write the reader's default parameters and check that it took them.
#include <memory>

#include "support/debug_trace.h"
#include "tools/cli/command_support.h"

namespace corvane::cli {

namespace {

struct ConfigDefaultsOptions {
    double timeoutSeconds = 3.0;
};

// The reader is heard first, so nothing is written to a port without one,
// and its answer to the open's request cannot pass for the confirmation.
int RunConfigDefaults(const CommonOptions& common, const ConfigDefaultsOptions& options)
{
    ReaderLink link;
    std::string displayName;
    CurrentConfigurationMessage current;
    int exitCode = 0;
    // It changes the reader: it will not pick one of several adapters.
    if (!OpenAndReadConfiguration(
            link, common, {true, stdout}, options.timeoutSeconds, displayName, current, exitCode)) {
        return exitCode;
    }
    const SetConfigurationMessage message(250, 25, 1, 80, 1600, 2, 57600, 1);
    DebugTrace(true, "Set Default Parameters CRC should be:0x%04X on %u bytes.", message.GetCrc(),
        static_cast<unsigned>(message.GetPayloadLength()));
    DebugTraceBytes(true, "Set Default Parameters CRC should be:0x%04X on %u bytes.", message.GetPayloadLength(),
        message.Payload(), message.GetCrc(), static_cast<unsigned>(message.GetPayloadLength()));
    return WriteAndConfirm(link, displayName, message, DefaultsRequest(), options.timeoutSeconds);
}

} // namespace

Command AddConfigDefaultsCommand(CLI::App& config, const CommonOptions& common)
{
    auto options = std::make_shared<ConfigDefaultsOptions>();
    auto* defaults
        = config.add_subcommand("defaults", "Write the default parameters and check what the reader then reports");
    defaults->add_option("--timeout", options->timeoutSeconds, "Seconds to wait for the reader")->capture_default_str();
    return {defaults, [&common, options] { return RunConfigDefaults(common, *options); }, false, true};
}

} // namespace corvane::cli
