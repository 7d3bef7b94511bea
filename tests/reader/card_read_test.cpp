// A reader id text classified and decoded as the log and the tool's records show it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "reader/card_read.h"

using namespace corvane;

// Runs reader id texts through DecodeCardRead and checks that a leading 1 gives ASCII, a leading 0
// gives HID, and the other texts, the empty one included, give no value.
TEST(CardRead, ClassifiesByFirstCharacterAndKeepsTheNumbersOfFailedChecks)
{
    struct Case {
        std::string text;
        const char* mode; // nullptr: not a reader id
        bool decoded;
        unsigned facilityCode;
        unsigned tagId;
        bool checksOk;
    };
    // Rows two and four decode but fail their checks: one has its even parity bit cleared, the
    // other a checksum of 04 where 03 fits.
    const Case cases[] = {
        {"1ABDD93740" + std::string(14, '0'), "ASCII", true, 123, 45678, true},
        {"1A0080008000000000000000", "ASCII", true, 1, 1, false},
        {"010006F764DD3F", "HID", true, 123, 45678, true},
        {"010005FFFFFF04", "HID", true, 255, 65535, false},
        {"0123", "HID", false, 0, 0, false},
        {"1\x1B[2J", "ASCII", false, 0, 0, false},
        {"", nullptr, false, 0, 0, false},
        {"A1", nullptr, false, 0, 0, false},
        {"\x1B[0m", nullptr, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        const std::optional<CardRead> read = DecodeCardRead(c.text);
        ASSERT_EQ(read.has_value(), c.mode != nullptr) << c.text;
        if (!read) {
            continue;
        }
        EXPECT_STREQ(CardDataModeName(read->mode), c.mode) << c.text;
        EXPECT_EQ(read->decoded, c.decoded) << c.text;
        EXPECT_EQ(read->checksOk, c.checksOk) << c.text;
        // The numbers are compared only where the text decoded; the zeros in the other rows are
        // fillers.
        if (c.decoded) {
            EXPECT_EQ(read->facilityCode, c.facilityCode) << c.text;
            EXPECT_EQ(read->tagId, c.tagId) << c.text;
        }
    }
}
