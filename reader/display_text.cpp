#include "reader/display_text.h"

#include <cstdio>

#include "reader/card_data.h"
#include "support/debug_trace.h"

namespace corvane {

std::string VersionText(std::uint8_t major, std::uint8_t minor)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02u.%02u", static_cast<unsigned>(major), static_cast<unsigned>(minor));
    return text;
}

std::string CrcText(std::uint32_t crc)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(crc));
    return text;
}

std::optional<std::string> CardReadLine(std::string_view readerId)
{
    std::uint8_t facilityCode = 0;
    std::uint16_t tagId = 0;
    bool decoded = false;
    if (!readerId.empty() && readerId.front() == '1') {
        decoded = DecodeAsciiReaderId(AsciiReaderId(readerId), facilityCode, tagId);
    } else if (!readerId.empty() && readerId.front() == '0') {
        decoded = DecodeHidReaderId(HidReaderId(readerId), facilityCode, tagId);
    } else {
        DebugTraceBytes(true, "Received invalid Reader Id.", static_cast<std::uint32_t>(readerId.size()),
                        readerId.data());
        return std::nullopt;
    }
    std::string line(readerId);
    if (decoded) {
        line += " | Facility Code: " + std::to_string(facilityCode) + " Tag ID: " + std::to_string(tagId);
    }
    return line;
}

}  // namespace corvane
