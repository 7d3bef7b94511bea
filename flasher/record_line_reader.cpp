/*
 * Cuts a text image into trimmed lines without copying it, and decodes hexadecimal digits into
 * bytes. The reader holds a view of what is still unread, which Next shortens line by line, so the
 * buffer must outlive both the reader and the lines it gives.
 */
#include "flasher/record_line_reader.h"

#include <cstdio>

namespace corvane {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The carriage return counts as a blank, so CRLF line ends are trimmed away like trailing spaces.
constexpr std::string_view kBlanks = " \t\r";

int DigitValue(char digit)
{
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    return -1;
}

std::string CharacterText(char c)
{
    // As an unsigned value, 0xE9 is shown as byte 0xE9 and not sign-extended.
    const auto code = static_cast<unsigned char>(c);
    if (code >= 0x20 && code < 0x7F) {
        return std::string("'") + c + "'";
    }
    char text[16];
    std::snprintf(text, sizeof text, "byte 0x%02X", code);
    return text;
}

} // namespace

RecordLineReader::RecordLineReader(const std::uint8_t* bytes, std::uint32_t length)
    : rest(reinterpret_cast<const char*>(bytes), length)
{
    if (rest.starts_with(kByteOrderMark)) {
        rest.remove_prefix(kByteOrderMark.size());
    }
}

bool RecordLineReader::Next(std::string_view& line)
{
    if (rest.empty()) {
        return false;
    }
    const std::size_t end = rest.find('\n');
    line = rest.substr(0, end);
    // A last line without a line end takes all that is left. A final '\n' empties rest, so no
    // extra blank line follows it.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    ++lineNumber;
    const std::size_t first = line.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        line = {};
        return true;
    }
    line = line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
    return true;
}

bool DecodeHexDigits(std::string_view digits, std::vector<std::uint8_t>& bytes, std::string& problem)
{
    bytes.clear();
    // All characters are checked before the count, so a stray one is named even if it also makes
    // the count odd. The decoding loop can then rely on DigitValue never giving -1.
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (DigitValue(digits[i]) < 0) {
            problem = "malformed record: " + CharacterText(digits[i]) + " is not a hexadecimal digit";
            return false;
        }
    }
    if (digits.size() % 2 != 0) {
        problem = "malformed record: an odd number of hexadecimal digits";
        return false;
    }
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(DigitValue(digits[i]) * 16 + DigitValue(digits[i + 1])));
    }
    return true;
}

} // namespace corvane
