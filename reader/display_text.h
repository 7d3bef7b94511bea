// The texts the user sees for what the reader reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "reader/card_read.h"

namespace corvane {

// "%02u.%02u", e.g. 01.05.
std::string VersionText(std::uint8_t major, std::uint8_t minor);
// "0x%08X", e.g. 0x00001234.
std::string CrcText(std::uint32_t crc);
// The log line of a card read: "<text> | Facility Code: <fc> Tag ID: <tag>",
// or the text alone when it does not decode; nullopt (traced as "Received
// invalid Reader Id.") when the text is not a reader id at all.
std::optional<std::string> CardReadLine(std::string_view readerId);
// The same line for a read already decoded (never traced).
std::string CardReadLine(std::string_view readerId, const CardRead& read);

}  // namespace corvane
