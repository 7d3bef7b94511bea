// One card read as the reader sent it, decoded: which format it is in, the
// Wiegand numbers it carries, and whether the checks that decoding skips hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane {

enum class CardDataMode : std::uint8_t { Ascii, Hid };

// "ASCII" or "HID".
const char* CardDataModeName(CardDataMode mode);

struct CardRead {
    CardDataMode mode = CardDataMode::Ascii;
    bool decoded = false; // facilityCode and tagId hold the card's numbers
    std::uint8_t facilityCode = 0;
    std::uint16_t tagId = 0;
    // Decoded, and the parity bits (for HID also the marker and the
    // checksum) agree with the numbers: false tells noise that happens to
    // decode from a card that was shown.
    bool checksOk = false;
};

// The reader id text by its first character: '1' ASCII, '0' HID; nullopt
// for any other text, which is not a reader id.
std::optional<CardRead> DecodeCardRead(std::string_view readerId);

} // namespace corvane
