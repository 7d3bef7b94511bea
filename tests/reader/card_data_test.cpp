#include <gtest/gtest.h>

#include <string>

#include "reader/card_data.h"

using namespace corvane;

namespace {

// The parity bits of a 26-bit Wiegand frame for a facility code and tag id.
void WiegandParity(std::uint8_t facility, std::uint16_t tag, std::uint8_t& even, std::uint8_t& odd)
{
    std::uint8_t bits[24];
    for (int i = 0; i < 8; ++i) bits[i] = (facility >> (7 - i)) & 1;
    for (int j = 0; j < 16; ++j) bits[8 + j] = (tag >> (15 - j)) & 1;
    even = EvenParityBit(bits, 0, 11);
    odd = OddParityBit(bits, 12, 23);
}

}  // namespace

TEST(CardData, BuildHidReaderIdVectors)
{
    struct Case {
        std::uint8_t facility;
        std::uint16_t tag;
        const char* text;
    };
    const Case cases[] = {
        {1, 1, "0100060200020B\r\n"},
        {123, 45678, "010006F764DD3F\r\n"},
        {0, 0, "01000400000106\r\n"},
        {255, 65535, "010005FFFFFF03\r\n"},
    };
    for (const Case& c : cases) {
        const HidReaderId id = BuildHidReaderId(c.facility, c.tag);
        EXPECT_EQ(std::string(id.text.data(), id.text.size()), c.text);
        std::uint8_t facility = 0;
        std::uint16_t tag = 0;
        ASSERT_TRUE(DecodeHidReaderId(id, facility, tag));
        EXPECT_EQ(facility, c.facility);
        EXPECT_EQ(tag, c.tag);
    }
}

TEST(CardData, AsciiRoundTripWithWiegandParity)
{
    struct Case {
        std::uint8_t facility;
        std::uint16_t tag;
        const char* text;
    };
    const Case cases[] = {
        {1, 1, "1A80800080"},
        {0, 0, "1A00000040"},
        {255, 65535, "1A7FFFFFC0"},
        {123, 45678, "1ABDD93740"},
    };
    for (const Case& c : cases) {
        std::uint8_t even = 0, odd = 0;
        WiegandParity(c.facility, c.tag, even, odd);
        const AsciiReaderId id = BuildAsciiReaderId(c.facility, c.tag, even, odd);
        EXPECT_EQ(std::string(id.View()), std::string(c.text) + std::string(14, '0'));
        EXPECT_EQ(id.text[24], '\0');
        EXPECT_EQ(id.text[25], '\0');
        std::uint8_t facility = 0;
        std::uint16_t tag = 0;
        ASSERT_TRUE(DecodeAsciiReaderId(id, facility, tag));
        EXPECT_EQ(facility, c.facility);
        EXPECT_EQ(tag, c.tag);
    }
}

TEST(CardData, DecodingAcceptsWhatTheDisplayShows)
{
    struct Case {
        const char* text;
        bool hid;
        bool decodes;
        std::uint8_t facility;
        std::uint16_t tag;
    };
    const Case cases[] = {
        {"1A80800080000000000000000000", false, true, 1, 1},
        {"1A808000800000000000", false, false, 0, 0},  // 20 digits: the zero fill is not hex
        {"1A8080008000000000000G0000", false, false, 0, 0},
        {"010006f764dd3F", true, true, 123, 45678},     // lower-case digits
        {"0100060200020B", true, true, 1, 1},
        {"0100060200030000", true, true, 1, 1},         // wrong checksum and parity still decode
        {"01000602G0020B", true, false, 0, 0},
        {"0123", true, false, 0, 0},
    };
    for (const Case& c : cases) {
        std::uint8_t facility = 77;
        std::uint16_t tag = 7777;
        const bool ok = c.hid ? DecodeHidReaderId(HidReaderId(c.text), facility, tag)
                              : DecodeAsciiReaderId(AsciiReaderId(c.text), facility, tag);
        EXPECT_EQ(ok, c.decodes) << c.text;
        if (c.decodes) {
            EXPECT_EQ(facility, c.facility) << c.text;
            EXPECT_EQ(tag, c.tag) << c.text;
        } else {
            EXPECT_EQ(facility, 77) << c.text;
            EXPECT_EQ(tag, 7777) << c.text;
        }
    }
}

TEST(CardData, ParityHelpersAndHexToBits)
{
    const std::uint8_t bits[] = {1, 0, 1, 1, 0};
    EXPECT_EQ(EvenParityBit(bits, 0, 4), 1);
    EXPECT_EQ(OddParityBit(bits, 0, 4), 0);
    EXPECT_EQ(EvenParityBit(bits, 0, 2), 0);
    EXPECT_EQ(OddParityBit(bits, 0, 2), 1);
    std::uint8_t out[8] = {};
    ASSERT_TRUE(HexToBits("A5", 2, out));
    const std::uint8_t expected[8] = {1, 0, 1, 0, 0, 1, 0, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expected[i]) << i;
    EXPECT_FALSE(HexToBits("Ax", 2, out));
}

TEST(CardData, RecordsCopyAtMostTheirSize)
{
    const std::string longText(40, '1');
    EXPECT_EQ(AsciiReaderId(longText).View().size(), 26u);
    EXPECT_EQ(HidReaderId(longText).View().size(), 16u);
    EXPECT_EQ(AsciiReaderId("1A").View(), "1A");
}

// The checks decoding skips, on records whose bits were worked out by hand.
TEST(CardData, ChecksCatchWhatDecodingLetsThrough)
{
    struct Case {
        const char* text;
        bool hid;
        bool checksOk;
    };
    const Case cases[] = {
        {"1A8080008000000000000000", false, true}, // 1, 1: even parity 1, odd parity 0
        {"1A0000004000000000000000", false, true}, // 0, 0: odd parity 1
        {"1A7FFFFFC000000000000000", false, true}, // 255, 65535: twelve ones each side
        {"1A0080008000000000000000", false, false}, // 1, 1 with its even parity bit cleared
        {"1A808000C000000000000000", false, false}, // 1, 1 with its odd parity bit set
        {"1A80800080", false, false}, // does not decode
        {"0100060200020B", true, true}, // 1, 1
        {"010006f764dd3f", true, true}, // 123, 45678 in lower case
        {"0100060200020C", true, false}, // checksum one off
        {"01000202000207", true, false}, // marker bit cleared, checksum made to fit
        {"01000402000209", true, false}, // even parity bit cleared, checksum made to fit
        {"0100060200030C", true, false}, // odd parity bit set, checksum made to fit
        {"0100060200020G", true, false}, // checksum not hexadecimal
        {"0123", true, false}, // does not decode
    };
    for (const Case& c : cases) {
        const bool ok = c.hid ? HidReaderIdChecksOk(HidReaderId(c.text)) : AsciiReaderIdChecksOk(AsciiReaderId(c.text));
        EXPECT_EQ(ok, c.checksOk) << c.text;
    }
}
