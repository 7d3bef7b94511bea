/*
 * Formats versions, checksums and card reads as text; the one-argument CardReadLine decodes first
 * and hands the result to the other overload, which only formats.
 */
#include "reader/display_text.h"

#include <cstdio>

#include "reader/card_read.h"
#include "support/debug_trace.h"

namespace corvane {

std::string VersionText(std::uint8_t major, std::uint8_t minor)
{
    // The widest result, 255.255, takes 8 characters with its terminator.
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
    const std::optional<CardRead> read = DecodeCardRead(readerId);
    if (!read) {
        DebugTraceBytes(true, "Received invalid Reader Id.", static_cast<std::uint32_t>(readerId.size()),
                        readerId.data());
        return std::nullopt;
    }
    return CardReadLine(readerId, *read);
}

std::string CardReadLine(std::string_view readerId, const CardRead& read)
{
    // The text is copied whole, including characters past those the decoder looked at.
    std::string line(readerId);
    if (read.decoded) {
        line += " | Facility Code: " + std::to_string(read.facilityCode) + " Tag ID: " + std::to_string(read.tagId);
    }
    return line;
}

}  // namespace corvane
