// Card reads: the ASCII and HID reader id records and their 26-bit Wiegand
// contents (even parity, 8-bit facility code, 16-bit tag id, odd parity).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane {

// Up to 26 characters of an ASCII card read ("1A" + 22 hex digits), zero-filled.
struct AsciiReaderId {
    AsciiReaderId() = default;
    explicit AsciiReaderId(std::string_view text);
    std::array<char, 26> text{};
    std::string_view View() const;  // up to the first zero
};

// Up to 16 characters of a HID card read ("01" + 10 hex digits + checksum + CR LF), zero-filled.
struct HidReaderId {
    HidReaderId() = default;
    explicit HidReaderId(std::string_view text);
    std::array<char, 16> text{};
    std::string_view View() const;  // up to the first zero
};

bool DecodeAsciiReaderId(const AsciiReaderId& id, std::uint8_t& facilityCode, std::uint16_t& tagId);
bool DecodeHidReaderId(const HidReaderId& id, std::uint8_t& facilityCode, std::uint16_t& tagId);
HidReaderId BuildHidReaderId(std::uint8_t facilityCode, std::uint16_t tagId);
AsciiReaderId BuildAsciiReaderId(std::uint8_t facilityCode, std::uint16_t tagId, std::uint8_t evenParityBit,
                                 std::uint8_t oddParityBit);

// The checks decoding skips. True when the record decodes and its two
// parity bits agree with its facility code and tag id.
bool AsciiReaderIdChecksOk(const AsciiReaderId& id);
// True when the record decodes, its marker bit (bit 13) is set, its two
// parity bits agree with its numbers and its two checksum digits hold
// (1 + the sum of its five data bytes) & 0xFF.
bool HidReaderIdChecksOk(const HidReaderId& id);

// Text to bits, one byte per bit, four per hex digit, most significant first.
bool HexToBits(const char* text, std::size_t digits, std::uint8_t* bits);
// 1 when bits first..last (inclusive) hold an odd number of ones.
std::uint8_t EvenParityBit(const std::uint8_t* bits, std::size_t first, std::size_t last);
// 1 when bits first..last (inclusive) hold an even number of ones.
std::uint8_t OddParityBit(const std::uint8_t* bits, std::size_t first, std::size_t last);

}  // namespace corvane
