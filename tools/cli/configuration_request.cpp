/*
 * Turns a set of wished-for values into a configuration that can be written, and into messages
 * when a value does not fit or was not taken. The loops run over kParameterRanges, and two
 * switches tie each ReaderParameter to its field in ReaderConfiguration; mode and line speed are
 * in no range table and are handled apart. CheckRequest has to pass before MergeRequest, which
 * stores the requested values without testing them again. The functions keep no state: results go
 * out by return value or through the reference arguments.
 */
#include "tools/cli/configuration_request.h"

#include <algorithm>
#include <cctype>

#include "tools/cli/configuration_text.h"

namespace corvane::cli {

namespace {

// Widens each field to one type so that the callers can compare it in a loop. A new
// ReaderParameter needs a case here and in SetParameterValue: without them it would read as 0 and
// a request for it would be dropped silently.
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
        // The cast keeps only the low eight bits: an unchecked 300 would be stored as 44.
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

// "--radio-power"
std::string OptionName(const ParameterRange& range)
{
    // Built from the range's label, while the config set command spells its options out itself, so
    // a changed label has to be matched there.
    std::string name = ParameterName(range.parameter);
    std::replace(name.begin(), name.end(), ' ', '-');
    return "--" + name;
}

// Both ends belong to the range: for 2 to 25, the values 2 and 25 pass and 26 does not.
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

// The text of a JSON value as a message shows it: a text without quotes.
std::string ValueText(const Json& value)
{
    return value.is_string() ? value.get<std::string>() : value.dump();
}

} // namespace

std::string ParameterName(ReaderParameter parameter)
{
    std::string name(RangeOf(parameter).label);
    // The lambda takes an unsigned char because std::tolower is undefined for negative values
    // other than EOF.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name;
}

std::string RangeProblem(ReaderParameter parameter, std::int64_t value)
{
    return InRange(RangeOf(parameter), value) ? "" : RangeProblem(parameter, std::to_string(value));
}

// Tests nothing and always returns a message, so it is for a value already known to be bad, even
// one that fits no integer.
std::string RangeProblem(ReaderParameter parameter, const std::string& valueText)
{
    return ParameterName(parameter) + " " + valueText + " is out of range " + RangeText(RangeOf(parameter));
}

std::string BaudRateProblem(std::int64_t baudRate)
{
    // The bounds come before the cast, which would otherwise wrap: 4295024896 would turn into
    // 57600 and pass.
    if (baudRate >= 0 && baudRate <= UINT32_MAX && IsReaderBaudRate(static_cast<std::uint32_t>(baudRate))) {
        return "";
    }
    return BaudRateProblem(std::to_string(baudRate));
}

std::string BaudRateProblem(const std::string& valueText)
{
    return "reader baud rate " + valueText + " is not one of " + ReaderBaudRatesText();
}

// Looks at whether a field is set, not at its value: a buffer period of 0 is a change to make.
bool ConfigurationRequest::IsEmpty() const
{
    return !serialMode && !baudRate
        && std::none_of(parameters.begin(), parameters.end(), [](const auto& value) { return value.has_value(); });
}

// The config defaults command writes values of its own and hands this request over for the
// confirmation, so the two have to change together.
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
        // The first entry is tested first, so a list of one gets no separator. With " or " as the
        // last separator, five speeds read "57600, 38400, 19200, 14400 or 9600".
        const char* separator = i == 0 ? "" : i + 1 == std::size(kReaderBaudRates) ? lastSeparator : ", ";
        text += separator + std::to_string(kReaderBaudRates[i]);
    }
    return text;
}

bool IsReaderBaudRate(std::uint32_t baudRate)
{
    return std::find(std::begin(kReaderBaudRates), std::end(kReaderBaudRates), baudRate) != std::end(kReaderBaudRates);
}

// Go by the return value: the message is emptied by a value that passes and left as it was when
// the request holds nothing to check. The mode is not looked at here.
bool CheckRequest(const ConfigurationRequest& request, std::string& message)
{
    for (const ParameterRange& range : kParameterRanges) {
        const auto& value = request[range.parameter];
        if (value) {
            message = RangeProblem(range.parameter, *value);
            if (!message.empty()) {
                return false;
            }
        }
    }
    if (request.baudRate) {
        message = BaudRateProblem(*request.baudRate);
        return message.empty();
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
    const ConfigurationRequest& request, ReaderConfiguration& merged, std::string& message, RequestSource source)
{
    if (!IsComplete(reported, message)) {
        message += "; nothing was written";
        return false;
    }
    ReaderConfiguration c = reported.GetConfiguration();
    for (const ParameterRange& range : kParameterRanges) {
        const auto& asked = request[range.parameter];
        if (asked) {
            // A requested value replaces the reported one before that is tested, so a request can
            // repair a field that is out of range.
            SetParameterValue(c, range.parameter, *asked);
            continue;
        }
        const std::uint32_t value = ParameterValue(c, range.parameter);
        // With a reported radio power of 30 and none requested, the merge stops here with "radio
        // power 30, out of range (2 to 25 dBm)" and names --radio-power or the key radioPower,
        // depending on the source.
        if (!InRange(range, value)) {
            message = "the reader reports " + ParameterName(range.parameter) + " " + std::to_string(value) + ", out of range "
                + RangeText(range) + "; nothing was written ("
                + (source == RequestSource::Options
                        ? "give " + OptionName(range)
                        : "add \"" + std::string(kParameterKeys[static_cast<std::size_t>(range.parameter)])
                            + "\" to the profile")
                + " to set it)";
            return false;
        }
    }
    c.serialMode = request.serialMode.value_or(c.serialMode);
    // The report carries no line speed, so the caller's stands in; a wrong one would move the
    // reader to another speed.
    c.baudRate = request.baudRate.value_or(baudRate);
    // Assigned only at the end, so a failed merge leaves the caller's configuration untouched.
    merged = c;
    return true;
}

std::vector<FieldDifference> FieldDifferences(
    const ConfigurationRequest& request, const CurrentConfigurationMessage& reported)
{
    const ReaderConfiguration c = reported.GetConfiguration();
    std::vector<FieldDifference> differences;
    for (const ParameterRange& range : kParameterRanges) {
        const auto& asked = request[range.parameter];
        const std::uint32_t value = ParameterValue(c, range.parameter);
        // A field that was not requested is never a difference, whatever the reader reports for
        // it.
        if (asked && *asked != value) {
            differences.push_back({std::string(kParameterKeys[static_cast<std::size_t>(range.parameter)]),
                ParameterName(range.parameter), *asked, value});
        }
    }
    if (request.serialMode && *request.serialMode != c.serialMode) {
        differences.push_back(
            {std::string(kSerialModeKey), "mode", ModeName(*request.serialMode), ModeName(c.serialMode)});
    }
    return differences;
}

std::string DifferencesText(const std::vector<FieldDifference>& differences)
{
    std::string text;
    for (const FieldDifference& d : differences) {
        text += (text.empty() ? "" : ", ") + d.name + " (asked " + ValueText(d.asked) + ", reports "
            + ValueText(d.reports) + ")";
    }
    return text;
}

// An empty text says nothing about the line speed, which has to be judged by where the reader
// answers.
std::string Differences(const ConfigurationRequest& request, const CurrentConfigurationMessage& reported)
{
    return DifferencesText(FieldDifferences(request, reported));
}

} // namespace corvane::cli
