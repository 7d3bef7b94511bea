// corvane config defaults: write the reader's default parameters.
#include <cstdio>

#include "support/debug_trace.h"
#include "tools/cli/command_support.h"

namespace corvane::cli {

namespace {

using std::chrono::milliseconds;

int RunConfigDefaults(const CommonOptions& common)
{
    ReaderLink link;
    std::string displayName;
    int exitCode = 0;
    if (!OpenLink(link, common, displayName, exitCode)) {
        return exitCode;
    }
    // The session's own request goes out first; the defaults follow it.
    const SetConfigurationMessage message(250, 25, 1, 80, 1600, 2, 57600, 1);
    DebugTrace(true, "Set Default Parameters CRC should be:0x%04X on %u bytes.", message.GetCrc(),
        static_cast<unsigned>(message.GetPayloadLength()));
    DebugTraceBytes(true, "Set Default Parameters CRC should be:0x%04X on %u bytes.", message.GetPayloadLength(),
        message.Payload(), message.GetCrc(), static_cast<unsigned>(message.GetPayloadLength()));
    link.Session().SendConfiguration(message);
    if (!link.Flush(milliseconds(3000))) {
        return Fail("the defaults could not be written to " + displayName);
    }
    std::printf("Defaults sent to %s.\n", displayName.c_str());
    return 0;
}

} // namespace

Command AddConfigDefaultsCommand(CLI::App& config, const CommonOptions& common)
{
    auto* defaults = config.add_subcommand("defaults", "Write the default parameters");
    return {defaults, [&common] { return RunConfigDefaults(common); }};
}

} // namespace corvane::cli
