// corvane config set: change parameters, write them and print what the reader then reports.
#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

#include "tools/cli/command_support.h"

namespace corvane::cli {

namespace {

struct ConfigSetOptions {
    double timeoutSeconds = 3.0;
    ConfigurationRequest request; // the parameters and the reader's line speed
    std::optional<std::string> mode;
};

// ASCII or HID in any case; false with a message otherwise.
bool ParseMode(const std::string& text, std::uint8_t& serialMode, std::string& message)
{
    std::string mode = text;
    std::transform(mode.begin(), mode.end(), mode.begin(), [](unsigned char c) { return std::toupper(c); });
    if (mode != "ASCII" && mode != "HID") {
        message = "mode " + text + " is not ASCII or HID";
        return false;
    }
    serialMode = mode == "HID" ? 2 : 1;
    return true;
}

// Reads the reader's configuration, writes it back with the requested
// changes, and checks what the reader then reports. Values are checked
// before the port is opened (one out of range is a usage error); a report that cannot be written back as it
// stands stops it before anything is sent.
int RunConfigSet(const CommonOptions& common, const ConfigSetOptions& options)
{
    ConfigurationRequest request = options.request;
    std::string message;
    if (options.mode) {
        std::uint8_t serialMode = 1;
        if (!ParseMode(*options.mode, serialMode, message)) {
            return UsageError(message);
        }
        request.serialMode = serialMode;
    }
    if (request.IsEmpty()) {
        return UsageError("config set: nothing to change; give one or more of --radio-power, --timed-interval, "
                          "--buffer-period, --pulse-width, --pulse-period, --mode, --reader-baud");
    }
    if (!CheckRequest(request, message)) {
        return UsageError(message);
    }
    ReaderLink link;
    std::string displayName;
    CurrentConfigurationMessage current;
    int exitCode = 0;
    // It changes the reader: it will not pick one of several adapters.
    if (!OpenAndReadConfiguration(
            link, common, {true, stdout}, options.timeoutSeconds, displayName, current, exitCode)) {
        return exitCode;
    }
    ReaderConfiguration configuration;
    if (!MergeRequest(current, link.Session().Port().GetBaudRate(), request, configuration, message)) {
        return Fail(message);
    }
    return WriteAndConfirm(link, displayName, SetConfigurationMessage(configuration), request, options.timeoutSeconds);
}

} // namespace

Command AddConfigSetCommand(CLI::App& config, const CommonOptions& common)
{
    auto options = std::make_shared<ConfigSetOptions>();
    ConfigurationRequest& request = options->request;
    auto* set = config.add_subcommand("set", "Change parameters, write them and check what the reader then reports");
    set->add_option("--radio-power", request[ReaderParameter::RadioPower], "dBm (2 to 25)");
    set->add_option("--timed-interval", request[ReaderParameter::TimedInterval], "msec (250 to 5000)");
    set->add_option("--buffer-period", request[ReaderParameter::BufferPeriod], "sec (0 to 60)");
    set->add_option("--pulse-width", request[ReaderParameter::PulseWidth], "\u03bcsec (20 to 100)");
    set->add_option("--pulse-period", request[ReaderParameter::PulsePeriod], "\u03bcsec (200 to 20000)");
    set->add_option("--mode", options->mode, "ASCII or HID");
    set->add_option("--reader-baud", request.baudRate, "The reader's line speed (57600, 38400, 19200, 14400, 9600)");
    set->add_option("--timeout", options->timeoutSeconds, "Seconds to wait for the reader")->capture_default_str();
    return {set, [&common, options] { return RunConfigSet(common, *options); }, false, true};
}

} // namespace corvane::cli
