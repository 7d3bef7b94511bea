// Card reads as `corvane monitor` prints and logs them: the log pane's text
// line, a JSON object per line, or CSV with a header.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "reader/card_read.h"

namespace corvane::cli {

enum class ReadFormat { Text, Json, Csv };

// One card read as the tool received it.
struct CardReadRecord {
    std::chrono::system_clock::time_point time;
    std::string port; // the port's name as the tool opened it
    std::string readerId; // the text as received
    CardRead read;
};

// ISO 8601 local time to the millisecond with the local offset, e.g.
// "2024-05-01T13:45:12.345+02:00".
std::string IsoLocalTime(std::chrono::system_clock::time_point time);

// The line that heads the output: CSV's column names; empty for the others.
std::string HeaderLine(ReadFormat format);

// One record as one line, line feed included.
//   Text: the log pane's line, after "<port>: " when tagged, every byte
//         outside printable ASCII as \xNN.
//   JSON: time, port, mode ("ASCII" or "HID"), facilityCode and tagId (null
//         when the text does not decode), readerId (its bytes, see
//         BytesAsText), checksOk.
//   CSV:  the same fields in the same order; numbers empty when not decoded.
std::string RecordLine(ReadFormat format, const CardReadRecord& record, bool tagged);

// A CSV field that gives its bytes back: every byte outside printable ASCII,
// and the backslash, as \xNN; in double quotes (doubled inside) when it
// holds a comma or a double quote.
std::string CsvField(std::string_view bytes);

} // namespace corvane::cli
