// The lines of a text image file (Intel HEX, S-record), one record each,
// numbered from 1, and the hexadecimal digits that make up a record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class RecordLineReader {
public:
    // A UTF-8 byte-order mark at the start is skipped.
    RecordLineReader(const std::uint8_t* bytes, std::uint32_t length);

    // The next line without its line end and without the blanks around it
    // (empty for a blank line); false after the last line.
    bool Next(std::string_view& line);
    // The number of the line Next gave last (0 before the first).
    std::uint32_t LineNumber() const { return lineNumber; }

private:
    std::string_view rest;
    std::uint32_t lineNumber = 0;
};

// Decodes pairs of hexadecimal digits (either case) into bytes; false with
// problem set for an odd count or a character that is not a digit.
bool DecodeHexDigits(std::string_view digits, std::vector<std::uint8_t>& bytes, std::string& problem);

} // namespace corvane
