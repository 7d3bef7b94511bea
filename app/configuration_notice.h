// What the main window tells the user about a write of the reader's
// settings: a value refused before anything was sent, the reader's answer to
// the read-back that follows a write (taken, or the fields it did not take),
// and a read-back left unanswered. Field names as the window labels them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reader/parameter_ranges.h"
#include "tools/cli/configuration_request.h"

namespace corvane {

// A parameter field whose text cannot be sent: empty, or out of its range.
struct RefusedField {
    ReaderParameter parameter;
    std::string text; // as typed; empty for an empty field
};

// The message box for values refused before sending: each field with its
// range, and that nothing was sent.
std::string RefusedFieldsText(const std::vector<RefusedField>& fields);
// The log line for a write the reader took whole.
std::string TakenLine(bool defaults);
// The message box for a write the reader did not take whole: each field not
// taken with what was sent and what the reader reports.
std::string NotTakenText(const std::vector<cli::FieldDifference>& differences, bool defaults);
// The message box for a read-back the reader did not answer in time, at the
// speed the read-back was asked at; `previousBaudRate` (0: not known)
// differs from it when the write changed the speed.
std::string NoAnswerText(
    bool defaults, std::uint32_t timeoutMs, std::uint32_t baudRate, std::uint32_t previousBaudRate);
// The message box for an answer too short to compare (detail: why).
std::string IncompleteAnswerText(bool defaults, const std::string& detail);

} // namespace corvane
