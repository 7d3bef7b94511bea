// Card-read texts from the line: the log line of any text, and the decoding
// of ASCII and HID reader ids checked against the bits where the facility
// code and tag id sit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "reader/card_data.h"
#include "reader/display_text.h"

using namespace corvane;
using corvane::fuzz::Require;

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

bool AllHex(std::string_view text, std::size_t first, std::size_t count)
{
    if (text.size() < first + count) {
        return false;
    }
    for (std::size_t i = first; i < first + count; ++i) {
        if (HexValue(text[i]) < 0) {
            return false;
        }
    }
    return true;
}

// The hex digits text[first..first+count) as a number (count up to 16).
std::uint64_t HexNumber(std::string_view text, std::size_t first, std::size_t count)
{
    std::uint64_t value = 0;
    for (std::size_t i = first; i < first + count; ++i) {
        value = value << 4 | static_cast<std::uint64_t>(HexValue(text[i]));
    }
    return value;
}

std::string Suffix(std::uint64_t facilityCode, std::uint64_t tagId)
{
    return " | Facility Code: " + std::to_string(facilityCode) + " Tag ID: " + std::to_string(tagId);
}

// ASCII: 24 hex digits, "1A" first; the 32 bits of digits 2 to 9 hold even
// parity, the facility code (8 bits) and the tag id (16 bits), then odd
// parity. HID: "0" and a character, then 10 hex digits (40 bits) with the
// facility code at bits 15 to 22 and the tag id at 23 to 38.
std::string ExpectedSuffix(std::string_view text)
{
    if (text.front() == '1' && AllHex(text, 0, 24)) {
        const std::uint64_t bits = HexNumber(text, 2, 8);
        return Suffix(bits >> 23 & 0xFF, bits >> 7 & 0xFFFF);
    }
    if (text.front() == '0' && AllHex(text, 2, 10)) {
        const std::uint64_t bits = HexNumber(text, 2, 10);
        return Suffix(bits >> 17 & 0xFF, bits >> 1 & 0xFFFF);
    }
    return "";
}

void CheckCardReadLine(std::string_view text)
{
    const std::optional<std::string> line = CardReadLine(text);
    if (text.empty() || (text.front() != '0' && text.front() != '1')) {
        Require(!line, "a text that is no reader id gives no line");
        return;
    }
    Require(line.has_value(), "a reader id gives a line");
    Require(*line == std::string(text) + ExpectedSuffix(text), "a card read's line names its code and tag");
}

void CheckBuilders(std::uint8_t facilityCode, std::uint16_t tagId, std::uint8_t parityBits)
{
    std::uint8_t code = 0;
    std::uint16_t tag = 0;
    const AsciiReaderId ascii = BuildAsciiReaderId(facilityCode, tagId, parityBits & 1, parityBits >> 1 & 1);
    Require(ascii.View().size() == 24 && DecodeAsciiReaderId(ascii, code, tag) && code == facilityCode && tag == tagId,
        "an ASCII reader id decodes to what it was built from");
    const HidReaderId hid = BuildHidReaderId(facilityCode, tagId);
    Require(hid.View().size() == 16 && DecodeHidReaderId(hid, code, tag) && code == facilityCode && tag == tagId,
        "a HID reader id decodes to what it was built from");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::QuietTrace();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckCardReadLine(text);
    if (size >= 4) {
        CheckBuilders(data[0], static_cast<std::uint16_t>(data[1] << 8 | data[2]), data[3]);
    }
    return 0;
}
