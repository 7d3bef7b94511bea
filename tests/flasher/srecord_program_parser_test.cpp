// S-record files written by hand (checksums worked out by hand) and the
// images they give, and every way a file is refused.
#include "flasher/srecord_program_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/flasher/image_file_fixture.h"

namespace corvane::testing {
namespace {

// Gives the shared fixture the S-record parser and a file name; the tests pass it text through
// Open and compare what the parser then holds.
class SRecordTest : public ImageFileFixture<SRecordProgramParser> {
protected:
    SRecordTest() : ImageFileFixture("firmware.srec") { }
};

// A gap between records is part of image but not of regions. In the first case the image is 0x12 =
// 18 bytes long while the regions add up to 4 + 2 = 6.
struct GoodSRecordCase {
    const char* name;
    std::string text;
    std::uint32_t start; // the lowest address given
    ImageBytes image; // from there on
    RegionList regions; // the ranges the file gives bytes for
};

TEST_F(SRecordTest, GoodFilesGiveTheImageFromItsLowestAddress)
{
    // A record's checksum is the complement of the low byte of the sum of its count, address and
    // data bytes. For S30908000000005000207E that sum is 09 + 08 + 50 + 20 = 0x81, whose
    // complement is 0x7E. Work it out again whenever a record is edited. The second case also
    // joins two records across 0x08010000: the later line holds the lower address, yet one region
    // of four bytes must come out.
    const GoodSRecordCase cases[] = {
        {"header, a gap, record count and S7",
            "S00A0000636F7276616E6507\n"
            "S30908000000005000207E\n"
            "S30708000010ABCD68\n"
            "S5030002FA\n"
            "S70508000000F2\n",
            0x08000000, ExpectedImage(0x12, {{0x00, {0x00, 0x50, 0x00, 0x20}}, {0x10, {0xAB, 0xCD}}}),
            {{0x08000000, 4}, {0x08000010, 2}}},
        // Records out of address order, lower-case digits, CR LF, a blank
        // line, a 24-bit record count and no line end after the last record.
        {"out of order, S6 and S9, in a loose layout",
            "S30708010000334478\r\n"
            "\r\n"
            "S3070800fffe1122c0\r\n"
            "S604000002F9\r\n"
            "S9030000FC",
            0x0800FFFE, ImageBytes{0x11, 0x22, 0x33, 0x44}, {{0x0800FFFE, 4}}},
        {"records that meet, then S8", "S3090800000001020304E4\nS30908000004AAAAAAAA42\nS804000000FB\n",
            0x08000000, ExpectedImage(8, {{0, {1, 2, 3, 4, 0xAA, 0xAA, 0xAA, 0xAA}}}), {{0x08000000, 8}}},
    };
    for (const GoodSRecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A file that does not open leaves nothing to compare, so the test stops here and prints
        // the parser's own message. The cases follow one another on the same fixture, so nothing
        // of an earlier file may show in a later result.
        ASSERT_EQ(Open(c.text), ProgramParserOk) << parser.ContentError();
        EXPECT_EQ(parser.GetStartAddress(), c.start);
        EXPECT_EQ(Image(), c.image);
        EXPECT_EQ(Regions(), c.regions);
        // The size spans the gaps as well, so it equals the image length and not the number of
        // data bytes in the file.
        EXPECT_EQ(parser.GetSize(), c.image.size());
    }
}

// The error is compared as a whole, so a change of wording in the parser has to be repeated here.
struct RefusedSRecordCase {
    const char* name;
    std::string text;
    std::string error;
};

TEST_F(SRecordTest, EveryRefusalNamesTheLineAndTheAddress)
{
    const std::string header = "S00A0000636F7276616E6507\n";
    const std::string data = "S30908000000005000207E\n";
    const std::string end = "S70508000000F2\n";
    const RefusedSRecordCase cases[] = {
        {"data checksum", header + "S30908000000005000207F\n" + end,
            "line 2, address 0x08000000: bad record checksum 0x7F, expected 0x7E"},
        {"header checksum", "S00A0000636F7276616E6508\n" + data + end,
            "line 1: bad record checksum 0x08, expected 0x07"},
        {"not an S-record", header + ":04000000005000208C\n" + end,
            "line 2: not an S-record (it does not start with 'S' and a type digit)"},
        {"type letter only", header + "S\n" + end,
            "line 2: not an S-record (it does not start with 'S' and a type digit)"},
        {"S4", header + "S4030000FC\n" + end, "line 2: unknown record type S4"},
        {"not a digit", header + "S3090800000000500020XE\n" + end,
            "line 2: malformed record: 'X' is not a hexadecimal digit"},
        {"odd digits", header + "S30908000000005000207\n" + end,
            "line 2: malformed record: an odd number of hexadecimal digits"},
        {"too short for its type", header + "S30408000000\n" + end,
            "line 2: malformed record: too short for an S3 record"},
        {"count byte", header + "S30A08000000005000207E\n" + end,
            "line 2: malformed record: count byte 0x0A, length after it 9"},
        {"16-bit address", header + "S1050100AABB94\n" + end,
            "line 2, address 0x00000100: outside any chip's flash (0x08000000 to 0x081FFFFF)"},
        {"24-bit address", header + "S206080000AABB8C\n" + end,
            "line 2, address 0x00080000: outside any chip's flash (0x08000000 to 0x081FFFFF)"},
        {"record count", header + data + "S5030003F9\n" + end, "line 3: record count 3, data records before it: 1"},
        {"termination with data", header + data + "S9050000AABB95\n",
            "line 3: malformed S9 record: data length 2, not 0"},
        {"no termination", header + data + "S5030001FB\n",
            "line 3: the file ends without a termination record (S7, S8 or S9)"},
        {"record after the termination", header + data + end + "S30708000010ABCD68\n",
            "line 4: a record after the termination record"},
        {"overlap", header + "S3090800000001020304E4\nS307080000020A0BD9\n" + end,
            "line 3, address 0x08000002: overlaps line 2"},
        {"no data", header + end, "the file holds no bytes to write"},
    };
    for (const RefusedSRecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Open(c.text), ProgramParserInvalidFile);
        EXPECT_EQ(parser.ContentError(), c.error);
        // A refusal must leave no partial image, even where good data records came before the
        // faulty line, as in the record count case.
        EXPECT_EQ(parser.GetSize(), 0u);
    }
}

} // namespace
} // namespace corvane::testing
