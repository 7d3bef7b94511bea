// What a command asks the reader to take: checked against the parameter
// ranges, merged into what the reader reports before it is written, and
// compared with what the reader reports afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>

#include "reader/parameter_ranges.h"
#include "reader/reader_message.h"

namespace corvane::cli {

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

// False with a message when the reader's report lacks part of its payload:
// the fields it lacks would read as zeros.
bool IsComplete(const CurrentConfigurationMessage& reported, std::string& message);

// The configuration to write: the reported one with the request applied, at
// the given line speed unless the request names one. False with a message
// when the report is incomplete or holds a value out of range that the
// request does not replace, since writing it back would set the reader to it.
bool MergeRequest(const CurrentConfigurationMessage& reported, std::uint32_t baudRate,
    const ConfigurationRequest& request, ReaderConfiguration& merged, std::string& message);

// The requested fields the report differs in, as "radio power (asked 20,
// reports 25)" joined by ", "; empty when the reader took them all.
std::string Differences(const ConfigurationRequest& request, const CurrentConfigurationMessage& reported);

} // namespace corvane::cli
