// corvane: the reader setup tool for installers and scripts.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "support/debug_trace.h"
#include "tools/cli/commands.h"
#include "tools/cli/flash_command.h"

namespace {

constexpr int kUsageError = 2;

}  // namespace

int main(int argc, char** argv)
{
    using namespace corvane::cli;

    CLI::App app{"Corvane LX/NX reader setup from the command line"};
    app.require_subcommand(1);
    app.fallthrough();
    CommonOptions common;
    app.add_option("--port", common.port,
                   "Port: a display name, COM<N>, or a device path (default: the first USB serial adapter)");
    app.add_option("--baud", common.baud, "Line speed of the port, bit/s")->capture_default_str();
    app.add_flag("--trace", common.trace, "Write the diagnostic trace to standard error");

    auto* ports = app.add_subcommand("ports", "List the serial ports, one display name per line");

    auto* config = app.add_subcommand("config", "Read or write the reader's configuration");
    config->require_subcommand(1);
    double timeout = 3.0;
    bool json = false;
    auto* get = config->add_subcommand("get", "Print the reader's configuration");
    get->add_flag("--json", json, "Print one JSON object");
    get->add_option("--timeout", timeout, "Seconds to wait for the reader")->capture_default_str();

    ConfigChanges changes;
    auto* set = config->add_subcommand("set", "Change parameters, write them and print the result");
    set->add_option("--radio-power", changes.radioPower, "dBm (2 to 25)");
    set->add_option("--timed-interval", changes.timedInterval, "msec (250 to 5000)");
    set->add_option("--buffer-period", changes.bufferPeriod, "sec (0 to 60)");
    set->add_option("--pulse-width", changes.pulseWidth, "\u03bcsec (20 to 100)");
    set->add_option("--pulse-period", changes.pulsePeriod, "\u03bcsec (200 to 20000)");
    set->add_option("--mode", changes.mode, "ASCII or HID");
    set->add_option("--reader-baud", changes.readerBaud, "The reader's line speed (57600, 38400, 19200, 14400, 9600)");
    set->add_option("--timeout", timeout, "Seconds to wait for the reader")->capture_default_str();

    auto* defaults = config->add_subcommand("defaults", "Write the default parameters");

    std::optional<std::uint64_t> count;
    std::optional<double> monitorTimeout;
    auto* monitor = app.add_subcommand("monitor", "Print each card read as the log pane shows it");
    monitor->add_option("--count", count, "Stop after this many card reads");
    monitor->add_option("--timeout", monitorTimeout, "Stop after this many seconds");

    std::string image;
    double flashTimeout = 3.0;
    auto* flash = app.add_subcommand("flash", "Write a firmware image (.bin) to the reader and verify it");
    flash->add_option("IMAGE", image, "The raw binary image")->required();
    flash->add_option("--timeout", flashTimeout, "Seconds to wait for the reader's answers")->capture_default_str();
    auto* verify = app.add_subcommand("verify", "Compare the reader's firmware with an image (.bin)");
    verify->add_option("IMAGE", image, "The raw binary image")->required();
    verify->add_option("--timeout", flashTimeout, "Seconds to wait for the reader's answers")->capture_default_str();

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kUsageError;
    }

    corvane::NullTraceSink silent;
    if (!common.trace) {
        corvane::SetTraceSink(&silent);
    }
    int result = 0;
    if (*ports) {
        result = RunPorts();
    } else if (*get) {
        result = RunConfigGet(common, timeout, json);
    } else if (*set) {
        result = RunConfigSet(common, timeout, changes);
    } else if (*defaults) {
        result = RunConfigDefaults(common);
    } else if (*flash) {
        result = RunFlash(common, image, false, flashTimeout);
    } else if (*verify) {
        result = RunFlash(common, image, true, flashTimeout);
    } else if (*monitor) {
        result = RunMonitor(common, count, monitorTimeout);
    }
    corvane::SetTraceSink(nullptr);
    return result;
}
