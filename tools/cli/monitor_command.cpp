// corvane monitor: each card read as the log pane shows it.
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include "reader/display_text.h"
#include "support/printable_text.h"
#include "tools/cli/command_support.h"
#include "tools/cli/interrupt_watch.h"

namespace corvane::cli {

namespace {

struct MonitorOptions {
    std::optional<std::uint64_t> count;
    std::optional<double> timeoutSeconds;
};

int RunMonitor(const CommonOptions& common, const MonitorOptions& options)
{
    const auto& count = options.count;
    const auto& timeoutSeconds = options.timeoutSeconds;
    ReaderLink link;
    std::string displayName;
    int exitCode = 0;
    if (!OpenLink(link, common, displayName, exitCode)) {
        return exitCode;
    }
    // Reads the line buffered before the tool started are not new ones.
    link.Session().Port().DiscardInput();
    const InterruptWatch interrupt;
    const auto deadline = std::chrono::steady_clock::now() + Seconds(timeoutSeconds.value_or(0));
    std::uint64_t reads = 0;
    while (!interrupt.Interrupted() && (!count || reads < *count)) {
        if (timeoutSeconds && std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        if (const auto cardRead = link.Tick()) {
            if (const auto line = CardReadLine(*cardRead)) {
                // Bytes from the line never reach the terminal raw.
                std::printf("%s\n", EscapeControlBytes(*line).c_str());
                std::fflush(stdout);
                ++reads;
            }
            continue; // the rest of a burst waits for the next tick, as in the app
        }
        if (!link.Session().IsPortOpen()) {
            return Fail("lost the reader: " + displayName + " hung up (adapter unplugged or reader gone)");
        }
        std::this_thread::sleep_for(ReaderLink::kTick);
    }
    return 0;
}

} // namespace

Command AddMonitorCommand(CLI::App& app, const CommonOptions& common)
{
    auto options = std::make_shared<MonitorOptions>();
    auto* monitor = app.add_subcommand("monitor", "Print each card read as the log pane shows it");
    monitor->add_option("--count", options->count, "Stop after this many card reads");
    monitor->add_option("--timeout", options->timeoutSeconds, "Stop after this many seconds");
    return {monitor, [&common, options] { return RunMonitor(common, *options); }};
}

} // namespace corvane::cli
