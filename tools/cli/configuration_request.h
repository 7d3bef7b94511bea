// What a command asks the reader to take: checked against the parameter
// ranges, merged into what the reader reports before it is written, and
// compared with what the reader reports afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reader/parameter_ranges.h"
#include "reader/reader_message.h"
#include "tools/cli/json_text.h"

namespace corvane::cli {

// The parameters' names in JSON (config get --json, site profiles): the
// fields of ReaderConfiguration, by ReaderParameter.
inline constexpr std::string_view kParameterKeys[] = {
    "radioPower", "timedInterval", "bufferPeriod", "pulseWidth", "pulsePeriod"};
static_assert(std::size(kParameterKeys) == std::size(kParameterRanges));
inline constexpr std::string_view kSerialModeKey = "serialMode";
inline constexpr std::string_view kBaudRateKey = "baudRate";

struct ConfigurationRequest {
    // By ReaderParameter; an empty field keeps the reader's value.
    std::array<std::optional<std::int64_t>, std::size(kParameterRanges)> parameters;
    std::optional<std::uint8_t> serialMode; // 1 ASCII, 2 HID
    std::optional<std::uint32_t> baudRate; // the reader's line speed, which it does not report

    std::optional<std::int64_t>& operator[](ReaderParameter parameter)
    {
        return parameters[static_cast<std::size_t>(parameter)];
    }
    const std::optional<std::int64_t>& operator[](ReaderParameter parameter) const
    {
        return parameters[static_cast<std::size_t>(parameter)];
    }
    bool IsEmpty() const;
};

// Every field at its default, as "Set Defaults" writes them.
ConfigurationRequest DefaultsRequest();

// "57600, 38400, 19200, 14400, 9600", or with another separator before the last.
std::string ReaderBaudRatesText(const char* lastSeparator = ", ");
bool IsReaderBaudRate(std::uint32_t baudRate);

// False with a message naming the first value the reader cannot take.
bool CheckRequest(const ConfigurationRequest& request, std::string& message);

// Why the reader cannot take the value: "radio power 30 is out of range (2
// to 25 dBm)"; empty when it can. The value text is the value as given.
std::string RangeProblem(ReaderParameter parameter, std::int64_t value);
std::string RangeProblem(ReaderParameter parameter, const std::string& valueText);
// "reader baud rate 115200 is not one of 57600, ..."; empty for a speed the
// reader can be set to.
std::string BaudRateProblem(std::int64_t baudRate);
std::string BaudRateProblem(const std::string& valueText);
// "radio power"
std::string ParameterName(ReaderParameter parameter);

// False with a message when the reader's report lacks part of its payload:
// the fields it lacks would read as zeros.
bool IsComplete(const CurrentConfigurationMessage& reported, std::string& message);

// The configuration to write: the reported one with the request applied, at
// the given line speed unless the request names one. False with a message
// when the report is incomplete or holds a value out of range that the
// request does not replace, since writing it back would set the reader to it.
// The message tells how to set such a value: by the option of config set, or
// by the key of a site profile.
enum class RequestSource { Options, Profile };
bool MergeRequest(const CurrentConfigurationMessage& reported, std::uint32_t baudRate,
    const ConfigurationRequest& request, ReaderConfiguration& merged, std::string& message,
    RequestSource source = RequestSource::Options);

// A requested field the reader reports another value for.
struct FieldDifference {
    std::string key; // "radioPower"
    std::string name; // "radio power"
    Json asked; // a number, or for the mode "ASCII" or "HID"
    Json reports;
};

// The requested fields the report differs in, in the order of the panel
// (the line speed, which a report does not carry, is not among them).
std::vector<FieldDifference> FieldDifferences(
    const ConfigurationRequest& request, const CurrentConfigurationMessage& reported);
// Them as "radio power (asked 20, reports 25)" joined by ", ".
std::string DifferencesText(const std::vector<FieldDifference>& differences);
// The same for a report: empty when the reader took them all.
std::string Differences(const ConfigurationRequest& request, const CurrentConfigurationMessage& reported);

} // namespace corvane::cli
