// corvane config set: change parameters, write them and print what the reader then reports.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>

#include "reader/parameter_ranges.h"
#include "tools/cli/command_support.h"
#include "tools/cli/configuration_text.h"

namespace corvane::cli {

namespace {

struct ConfigChanges {
    std::optional<std::int64_t> radioPower;
    std::optional<std::int64_t> timedInterval;
    std::optional<std::int64_t> bufferPeriod;
    std::optional<std::int64_t> pulseWidth;
    std::optional<std::int64_t> pulsePeriod;
    std::optional<std::string> mode;
    std::optional<std::uint32_t> readerBaud;
};

struct ConfigSetOptions {
    double timeoutSeconds = 3.0;
    ConfigChanges changes;
};

// Checks a value against its field's range; fills the message when it is out of range.
bool InRange(ReaderParameter parameter, std::int64_t value, std::string& message)
{
    const ParameterRange& range = RangeOf(parameter);
    if (value >= range.minimum && value <= range.maximum) {
        return true;
    }
    std::string label(range.label);
    std::transform(label.begin(), label.end(), label.begin(), [](unsigned char c) { return std::tolower(c); });
    message = label + " " + std::to_string(value) + " is out of range (" + std::to_string(range.minimum) + " to "
        + std::to_string(range.maximum) + " " + std::string(range.unit) + ")";
    return false;
}

bool ApplyChanges(const ConfigChanges& changes, ReaderConfiguration& c, std::string& message)
{
    struct Change {
        ReaderParameter parameter;
        const std::optional<std::int64_t>& value;
    };
    const Change fields[] = {
        {ReaderParameter::RadioPower, changes.radioPower},
        {ReaderParameter::TimedInterval, changes.timedInterval},
        {ReaderParameter::BufferPeriod, changes.bufferPeriod},
        {ReaderParameter::PulseWidth, changes.pulseWidth},
        {ReaderParameter::PulsePeriod, changes.pulsePeriod},
    };
    for (const Change& field : fields) {
        if (field.value && !InRange(field.parameter, *field.value, message)) {
            return false;
        }
    }
    if (changes.radioPower)
        c.radioPower = static_cast<std::uint8_t>(*changes.radioPower);
    if (changes.timedInterval)
        c.timedInterval = static_cast<std::uint16_t>(*changes.timedInterval);
    if (changes.bufferPeriod)
        c.bufferPeriod = static_cast<std::uint8_t>(*changes.bufferPeriod);
    if (changes.pulseWidth)
        c.pulseWidth = static_cast<std::uint8_t>(*changes.pulseWidth);
    if (changes.pulsePeriod)
        c.pulsePeriod = static_cast<std::uint16_t>(*changes.pulsePeriod);
    if (changes.mode) {
        std::string mode = *changes.mode;
        std::transform(mode.begin(), mode.end(), mode.begin(), [](unsigned char ch) { return std::toupper(ch); });
        if (mode != "ASCII" && mode != "HID") {
            message = "mode " + *changes.mode + " is not ASCII or HID";
            return false;
        }
        c.serialMode = mode == "HID" ? 2 : 1;
    }
    if (changes.readerBaud) {
        const auto* end = std::end(kReaderBaudRates);
        if (std::find(std::begin(kReaderBaudRates), end, *changes.readerBaud) == end) {
            message = "reader baud rate " + std::to_string(*changes.readerBaud)
                + " is not one of 57600, 38400, 19200, 14400, 9600";
            return false;
        }
        c.baudRate = *changes.readerBaud;
    }
    return true;
}

int RunConfigSet(const CommonOptions& common, const ConfigSetOptions& options)
{
    const ConfigChanges& changes = options.changes;
    const double timeoutSeconds = options.timeoutSeconds;
    ReaderConfiguration wanted;
    std::string message;
    if (!ApplyChanges(changes, wanted, message)) { // range check before anything is opened
        return Fail(message);
    }
    ReaderLink link;
    std::string displayName;
    int exitCode = 0;
    if (!OpenLink(link, common, displayName, exitCode)) {
        return exitCode;
    }
    const auto current = link.WaitForConfiguration(Seconds(timeoutSeconds));
    if (!current) {
        return Fail(NoAnswerText(displayName, common.baud, timeoutSeconds));
    }
    ReaderConfiguration configuration = current->GetConfiguration();
    configuration.baudRate = link.Session().Port().GetBaudRate();
    ApplyChanges(changes, configuration, message);
    link.Session().SendConfiguration(SetConfigurationMessage(configuration));
    if (!link.Flush(Seconds(timeoutSeconds))) {
        return Fail("the configuration could not be written to " + displayName);
    }
    link.Session().RequestConfiguration();
    const auto confirmed = link.WaitForConfiguration(Seconds(timeoutSeconds));
    if (!confirmed) {
        return Fail(NoAnswerText(displayName, link.Session().Port().GetBaudRate(), timeoutSeconds));
    }
    std::fputs(ConfigurationLines(*confirmed).c_str(), stdout);
    return 0;
}

} // namespace

Command AddConfigSetCommand(CLI::App& config, const CommonOptions& common)
{
    auto options = std::make_shared<ConfigSetOptions>();
    ConfigChanges& changes = options->changes;
    auto* set = config.add_subcommand("set", "Change parameters, write them and print the result");
    set->add_option("--radio-power", changes.radioPower, "dBm (2 to 25)");
    set->add_option("--timed-interval", changes.timedInterval, "msec (250 to 5000)");
    set->add_option("--buffer-period", changes.bufferPeriod, "sec (0 to 60)");
    set->add_option("--pulse-width", changes.pulseWidth, "\u03bcsec (20 to 100)");
    set->add_option("--pulse-period", changes.pulsePeriod, "\u03bcsec (200 to 20000)");
    set->add_option("--mode", changes.mode, "ASCII or HID");
    set->add_option("--reader-baud", changes.readerBaud, "The reader's line speed (57600, 38400, 19200, 14400, 9600)");
    set->add_option("--timeout", options->timeoutSeconds, "Seconds to wait for the reader")->capture_default_str();
    return {set, [&common, options] { return RunConfigSet(common, *options); }};
}

} // namespace corvane::cli
