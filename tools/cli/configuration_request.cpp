#include "tools/cli/configuration_request.h"

#include <algorithm>
#include <cctype>

#include "tools/cli/configuration_text.h"

namespace corvane::cli {

namespace {

std::uint32_t ParameterValue(const ReaderConfiguration& c, ReaderParameter parameter)
{
    switch (parameter) {
    case ReaderParameter::RadioPower:
        return c.radioPower;
    case ReaderParameter::TimedInterval:
        return c.timedInterval;
    case ReaderParameter::BufferPeriod:
        return c.bufferPeriod;
    case ReaderParameter::PulseWidth:
        return c.pulseWidth;
    case ReaderParameter::PulsePeriod:
        return c.pulsePeriod;
    }
    return 0;
}

// Values reach here checked against their ranges, which fit their widths.
void SetParameterValue(ReaderConfiguration& c, ReaderParameter parameter, std::int64_t value)
{
    switch (parameter) {
    case ReaderParameter::RadioPower:
        c.radioPower = static_cast<std::uint8_t>(value);
        break;
    case ReaderParameter::TimedInterval:
        c.timedInterval = static_cast<std::uint16_t>(value);
        break;
    case ReaderParameter::BufferPeriod:
        c.bufferPeriod = static_cast<std::uint8_t>(value);
        break;
    case ReaderParameter::PulseWidth:
        c.pulseWidth = static_cast<std::uint8_t>(value);
        break;
    case ReaderParameter::PulsePeriod:
        c.pulsePeriod = static_cast<std::uint16_t>(value);
        break;
    }
}

// "radio power"
std::string ParameterName(const ParameterRange& range)
{
    std::string name(range.label);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name;
}

// "--radio-power"
std::string OptionName(const ParameterRange& range)
{
    std::string name = ParameterName(range);
    std::replace(name.begin(), name.end(), ' ', '-');
    return "--" + name;
}

bool InRange(const ParameterRange& range, std::int64_t value)
{
    return value >= range.minimum && value <= range.maximum;
}

// "(2 to 25 dBm)"
std::string RangeText(const ParameterRange& range)
{
    return "(" + std::to_string(range.minimum) + " to " + std::to_string(range.maximum) + " " + std::string(range.unit)
        + ")";
}

} // namespace

bool ConfigurationRequest::IsEmpty() const
{
    return !serialMode && !baudRate
        && std::none_of(parameters.begin(), parameters.end(), [](const auto& value) { return value.has_value(); });
}

ConfigurationRequest DefaultsRequest()
{
    ConfigurationRequest request;
    for (const ParameterRange& range : kParameterRanges) {
        request[range.parameter] = range.defaultValue;
    }
    request.serialMode = 1;
    request.baudRate = 57600;
    return request;
}

std::string ReaderBaudRatesText(const char* lastSeparator)
{
    std::string text;
    for (std::size_t i = 0; i < std::size(kReaderBaudRates); ++i) {
        const char* separator = i == 0 ? "" : i + 1 == std::size(kReaderBaudRates) ? lastSeparator : ", ";
        text += separator + std::to_string(kReaderBaudRates[i]);
    }
    return text;
}

bool IsReaderBaudRate(std::uint32_t baudRate)
{
    return std::find(std::begin(kReaderBaudRates), std::end(kReaderBaudRates), baudRate) != std::end(kReaderBaudRates);
}

bool CheckRequest(const ConfigurationRequest& request, std::string& message)
{
    for (const ParameterRange& range : kParameterRanges) {
        const auto& value = request[range.parameter];
        if (value && !InRange(range, *value)) {
            message = ParameterName(range) + " " + std::to_string(*value) + " is out of range " + RangeText(range);
            return false;
        }
    }
    if (request.baudRate && !IsReaderBaudRate(*request.baudRate)) {
        message = "reader baud rate " + std::to_string(*request.baudRate) + " is not one of " + ReaderBaudRatesText();
        return false;
    }
    return true;
}

bool IsComplete(const CurrentConfigurationMessage& reported, std::string& message)
{
    if (reported.GetPayloadLength() >= kCurrentConfigurationPayloadLength) {
        return true;
    }
    message = "the reader sent an incomplete configuration (" + std::to_string(reported.GetPayloadLength()) + " of "
        + std::to_string(kCurrentConfigurationPayloadLength) + " bytes)";
    return false;
}

bool MergeRequest(const CurrentConfigurationMessage& reported, std::uint32_t baudRate,
    const ConfigurationRequest& request, ReaderConfiguration& merged, std::string& message)
{
    if (!IsComplete(reported, message)) {
        message += "; nothing was written";
        return false;
    }
    ReaderConfiguration c = reported.GetConfiguration();
    for (const ParameterRange& range : kParameterRanges) {
        const auto& asked = request[range.parameter];
        if (asked) {
            SetParameterValue(c, range.parameter, *asked);
            continue;
        }
        const std::uint32_t value = ParameterValue(c, range.parameter);
        if (!InRange(range, value)) {
            message = "the reader reports " + ParameterName(range) + " " + std::to_string(value) + ", out of range "
                + RangeText(range) + "; nothing was written (give " + OptionName(range) + " to set it)";
            return false;
        }
    }
    c.serialMode = request.serialMode.value_or(c.serialMode);
    c.baudRate = request.baudRate.value_or(baudRate);
    merged = c;
    return true;
}

std::string Differences(const ConfigurationRequest& request, const CurrentConfigurationMessage& reported)
{
    const ReaderConfiguration c = reported.GetConfiguration();
    std::string text;
    const auto add = [&text](const std::string& name, const std::string& asked, const std::string& reports) {
        text += (text.empty() ? "" : ", ") + name + " (asked " + asked + ", reports " + reports + ")";
    };
    for (const ParameterRange& range : kParameterRanges) {
        const auto& asked = request[range.parameter];
        const std::uint32_t value = ParameterValue(c, range.parameter);
        if (asked && *asked != value) {
            add(ParameterName(range), std::to_string(*asked), std::to_string(value));
        }
    }
    if (request.serialMode && *request.serialMode != c.serialMode) {
        add("mode", ModeName(*request.serialMode), ModeName(c.serialMode));
    }
    return text;
}

} // namespace corvane::cli
