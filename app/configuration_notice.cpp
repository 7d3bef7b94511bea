/*
 * Words the messages about a settings write: values refused beforehand, settings taken or not
 * taken, and a read-back that is missing or incomplete. The functions only build strings from
 * their arguments and the parameter tables; showing them is left to the caller. The defaults flag
 * changes just the name given to what was sent.
 */
#include "app/configuration_notice.h"

#include <iterator>

namespace corvane {

namespace {

const char* WhatWasSent(bool defaults)
{
    return defaults ? "the default settings" : "the settings";
}

// "2 to 25 dBm"
std::string RangeText(const ParameterRange& range)
{
    return std::to_string(range.minimum) + " to " + std::to_string(range.maximum) + " " + std::string(range.unit);
}

// The window's label of a compared field and its unit ("" for the mode).
struct FieldLabel {
    std::string label;
    std::string unit;
};

FieldLabel LabelOf(const std::string& key)
{
    // Keys and ranges are matched by index, so both tables must keep the same order; a change to
    // one alone would put the wrong label and unit on a value.
    for (std::size_t i = 0; i < std::size(cli::kParameterKeys); ++i) {
        if (cli::kParameterKeys[i] == key) {
            return {std::string(kParameterRanges[i].label), std::string(kParameterRanges[i].unit)};
        }
    }
    if (key == cli::kSerialModeKey) {
        return {"Mode", ""};
    }
    // An unknown key serves as its own label, so the difference is still reported.
    return {key, ""};
}

std::string ValueText(const cli::Json& value, const std::string& unit)
{
    // dump() would put quotes around a string, so strings are taken out directly. The number 25
    // with unit "dBm" becomes "25 dBm".
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    return unit.empty() ? text : text + " " + unit;
}

} // namespace

std::string RefusedFieldsText(const std::vector<RefusedField>& fields)
{
    std::string text = "Nothing was sent to the reader:\n";
    for (const RefusedField& field : fields) {
        const ParameterRange& range = RangeOf(field.parameter);
        text += '\n';
        text += range.label;
        if (field.text.empty()) {
            text += " is empty; its range is " + RangeText(range) + ".";
        } else {
            text += " " + field.text + " is outside its range, " + RangeText(range) + ".";
        }
    }
    return text;
}

std::string TakenLine(bool defaults)
{
    return std::string("The reader took ") + WhatWasSent(defaults) + ".";
}

std::string NotTakenText(const std::vector<cli::FieldDifference>& differences, bool defaults)
{
    std::string text = std::string("The reader did not take all of ") + WhatWasSent(defaults) + ":\n";
    for (const cli::FieldDifference& difference : differences) {
        const FieldLabel field = LabelOf(difference.key);
        text += "\n" + field.label + ": sent " + ValueText(difference.asked, field.unit) + ", the reader reports "
            + ValueText(difference.reports, field.unit) + ".";
    }
    return text;
}

std::string NoAnswerText(bool defaults, std::uint32_t timeoutMs, std::uint32_t baudRate, std::uint32_t previousBaudRate)
{
    // Milliseconds are rounded up to whole seconds: 1000 gives "1 second", 1001 gives "2 seconds".
    std::string text = std::string("The reader did not answer the read-back of ") + WhatWasSent(defaults) + " at "
        + std::to_string(baudRate) + " baud within " + std::to_string((timeoutMs + 999) / 1000)
        + (timeoutMs > 1000 ? " seconds" : " second") + ": whether it took them is not known.";
    // The hint about the old speed appears only when that speed is known and differs from the one
    // used for the read-back.
    if (previousBaudRate != 0 && previousBaudRate != baudRate) {
        text += "\n\nIf it did not take the new baud rate, it still talks at " + std::to_string(previousBaudRate)
            + " baud.";
    }
    return text;
}

std::string IncompleteAnswerText(bool defaults, const std::string& detail)
{
    // The full stop is added here, so detail should come without one.
    return std::string("Whether the reader took ") + WhatWasSent(defaults) + " is not known: " + detail + ".";
}

} // namespace corvane
