/*
 * Converts card reads between their hex text and the facility code and tag id they carry. Text is
 * first spread into an array with one bit per byte, so numbers, parity and checksum sit at fixed
 * positions; building fills such an array and writes it back as hex. Decoding fails only on a
 * character that is not a hex digit, so noise is told apart by the separate ChecksOk functions.
 */
#include "reader/card_data.h"

#include <algorithm>

namespace corvane {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Gives -1 for the zero bytes that fill a short record too, which is how a truncated read fails to
// decode.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The bit at first becomes the most significant: bits 0, 1, 0, 1 give 5.
unsigned BitsToNumber(const std::uint8_t* bits, std::size_t first, std::size_t count)
{
    unsigned value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        value = (value << 1) | (bits[first + i] & 1u);
    }
    return value;
}

// Writes the bytes of a bit array (8 bits each, most significant first) as
// upper-case hex pairs from text[start] on; returns their sum.
unsigned WriteHexBytes(const std::uint8_t* bits, std::size_t byteCount, char* text)
{
    unsigned sum = 0;
    for (std::size_t k = 0; k < byteCount; ++k) {
        const unsigned byte = BitsToNumber(bits, 8 * k, 8);
        text[2 * k] = kHexDigits[byte >> 4];
        text[2 * k + 1] = kHexDigits[byte & 0xF];
        sum += byte;
    }
    return sum;
}

// Without a zero the view spans all N characters, so a full record needs no terminator. It points
// into the record and must not outlive it.
template <std::size_t N>
std::string_view ZeroTerminatedView(const std::array<char, N>& text)
{
    const auto end = std::find(text.begin(), text.end(), '\0');
    return {text.data(), static_cast<std::size_t>(end - text.begin())};
}

template <std::size_t N>
void CopyText(std::array<char, N>& target, std::string_view text)
{
    // Text beyond N is cut off; shorter text leaves the rest of target as it was, so the zero fill
    // comes from the member's initializer.
    std::copy_n(text.begin(), std::min(text.size(), N), target.begin());
}

}  // namespace

AsciiReaderId::AsciiReaderId(std::string_view source) { CopyText(text, source); }
std::string_view AsciiReaderId::View() const { return ZeroTerminatedView(text); }

HidReaderId::HidReaderId(std::string_view source) { CopyText(text, source); }
std::string_view HidReaderId::View() const { return ZeroTerminatedView(text); }

// Needs room for 4 * digits entries in bits. On a bad digit the entries of the digits before it
// are already written.
bool HexToBits(const char* text, std::size_t digits, std::uint8_t* bits)
{
    for (std::size_t k = 0; k < digits; ++k) {
        const int value = HexValue(text[k]);
        if (value < 0) {
            return false;
        }
        for (int b = 0; b < 4; ++b) {
            bits[4 * k + b] = static_cast<std::uint8_t>((value >> (3 - b)) & 1);
        }
    }
    return true;
}

std::uint8_t EvenParityBit(const std::uint8_t* bits, std::size_t first, std::size_t last)
{
    unsigned ones = 0;
    for (std::size_t i = first; i <= last; ++i) {
        ones += bits[i] & 1u;
    }
    return static_cast<std::uint8_t>(ones & 1u);
}

std::uint8_t OddParityBit(const std::uint8_t* bits, std::size_t first, std::size_t last)
{
    return static_cast<std::uint8_t>(EvenParityBit(bits, first, last) ^ 1u);
}

bool DecodeAsciiReaderId(const AsciiReaderId& id, std::uint8_t& facilityCode, std::uint16_t& tagId)
{
    std::uint8_t bits[96] = {};
    // The two leading characters are converted too and take bits 0-7, which puts the facility code
    // at 9-16 and the tag id at 17-32.
    if (!HexToBits(id.text.data(), 24, bits)) {
        return false;
    }
    facilityCode = static_cast<std::uint8_t>(BitsToNumber(bits, 9, 8));
    tagId = static_cast<std::uint16_t>(BitsToNumber(bits, 17, 16));
    return true;
}

bool DecodeHidReaderId(const HidReaderId& id, std::uint8_t& facilityCode, std::uint16_t& tagId)
{
    std::uint8_t bits[40] = {};
    // Here the prefix is skipped, not compared, so bit 0 belongs to the third character.
    if (!HexToBits(id.text.data() + 2, 10, bits)) {
        return false;
    }
    facilityCode = static_cast<std::uint8_t>(BitsToNumber(bits, 15, 8));
    tagId = static_cast<std::uint16_t>(BitsToNumber(bits, 23, 16));
    return true;
}

bool AsciiReaderIdChecksOk(const AsciiReaderId& id)
{
    std::uint8_t bits[96] = {};
    if (!HexToBits(id.text.data(), 24, bits)) {
        return false;
    }
    // Bit 8 pairs with the facility code and the tag id's top four bits
    // (9-20), bit 33 with the tag id's last twelve (21-32).
    return bits[8] == EvenParityBit(bits, 9, 20) && bits[33] == OddParityBit(bits, 21, 32);
}

bool HidReaderIdChecksOk(const HidReaderId& id)
{
    std::uint8_t bits[40] = {};
    std::uint8_t checksumBits[8] = {};
    if (!HexToBits(id.text.data() + 2, 10, bits) || !HexToBits(id.text.data() + 12, 2, checksumBits)) {
        return false;
    }
    unsigned sum = 1;
    for (std::size_t k = 0; k < 5; ++k) {
        sum += BitsToNumber(bits, 8 * k, 8);
    }
    return bits[13] == 1 && bits[14] == EvenParityBit(bits, 15, 26) && bits[39] == OddParityBit(bits, 27, 38)
        && (sum & 0xFF) == BitsToNumber(checksumBits, 0, 8);
}

// Facility code 1 and tag id 1 set bits 13, 22 and 38; parity adds bit 14 and leaves bit 39 clear.
// The bytes are 00 06 02 00 02, the checksum is 1 + 10 = 0B, and the text is 0100060200020B plus
// CR LF.
HidReaderId BuildHidReaderId(std::uint8_t facilityCode, std::uint16_t tagId)
{
    std::uint8_t bits[40] = {};
    bits[13] = 1;
    for (int i = 0; i < 8; ++i) {
        bits[22 - i] = static_cast<std::uint8_t>((facilityCode >> i) & 1);
    }
    for (int j = 0; j < 16; ++j) {
        bits[38 - j] = static_cast<std::uint8_t>((tagId >> j) & 1);
    }
    // Parity is taken over the number bits, so both loops must have run.
    bits[14] = EvenParityBit(bits, 15, 26);
    bits[39] = OddParityBit(bits, 27, 38);

    HidReaderId id;
    id.text[0] = '0';
    id.text[1] = '1';
    const unsigned sum = (1 + WriteHexBytes(bits, 5, id.text.data() + 2)) & 0xFF;
    id.text[12] = kHexDigits[sum >> 4];
    id.text[13] = kHexDigits[sum & 0xF];
    id.text[14] = '\r';
    id.text[15] = '\n';
    return id;
}

AsciiReaderId BuildAsciiReaderId(std::uint8_t facilityCode, std::uint16_t tagId, std::uint8_t evenParityBit,
                                 std::uint8_t oddParityBit)
{
    std::uint8_t bits[32] = {};
    bits[0] = evenParityBit & 1u;
    for (int i = 0; i < 8; ++i) {
        bits[8 - i] = static_cast<std::uint8_t>((facilityCode >> i) & 1);
    }
    for (int j = 0; j < 16; ++j) {
        bits[24 - j] = static_cast<std::uint8_t>((tagId >> j) & 1);
    }
    bits[25] = oddParityBit & 1u;

    AsciiReaderId id;
    // Only the first ten characters are written below; zero bytes left in the other fourteen would
    // make HexToBits reject the record.
    std::fill_n(id.text.begin(), 24, '0');
    id.text[0] = '1';
    id.text[1] = 'A';
    WriteHexBytes(bits, 4, id.text.data() + 2);
    return id;
}

}  // namespace corvane
