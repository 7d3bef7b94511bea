// Intel HEX files written by hand (checksums worked out by hand) and the
// images they give, and every way a file is refused.
#include "flasher/intel_hex_program_parser.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/flasher/image_file_fixture.h"

namespace corvane::testing {
namespace {

// The image alone cannot tell a gap from 0xFF bytes given by the file, so the regions are compared
// separately.
struct GoodHexCase {
    const char* name;
    std::string text;
    std::uint32_t start; // the lowest address given
    ImageBytes image; // from there on
    RegionList regions; // the ranges the file gives bytes for
};

class IntelHexTest : public ImageFileFixture<IntelHexProgramParser> {
protected:
    IntelHexTest() : ImageFileFixture("firmware.hex") { }
};

TEST_F(IntelHexTest, GoodFilesGiveTheImageFromItsLowestAddress)
{
    // A record's checksum makes all its bytes sum to zero modulo 256: 04 + 50 + 20 is 0x74, so the
    // first data record ends in 8C. In the loose layout, 33 44 go to 0x08010000 and the later 11
    // 22 to 0x0800FFFE; they meet across the 64 KiB boundary and form a single region of four
    // bytes.
    const GoodHexCase cases[] = {
        {"a gap between two records is erased flash",
            ":020000040800F2\n"
            ":04000000005000208C\n"
            ":02001000ABCD76\n"
            ":00000001FF\n",
            0x08000000, ExpectedImage(0x12, {{0x00, {0x00, 0x50, 0x00, 0x20}}, {0x10, {0xAB, 0xCD}}}),
            {{0x08000000, 4}, {0x08000010, 2}}},
        {"records that meet make one run", ":020000040800F2\n:0400000001020304F2\n:0400040005060708DE\n:00000001FF\n",
            0x08000000, ExpectedImage(8, {{0, {1, 2, 3, 4, 5, 6, 7, 8}}}), {{0x08000000, 8}}},
        // Segment address 0 first, then two linear bases given out of
        // address order; lower-case digits, CR LF, a blank line, start
        // address records (ignored) and no line end after the last record.
        {"address records, out of order, in a loose layout",
            ":020000020000FC\r\n"
            ":020000040801F1\r\n"
            ":02000000334487\r\n"
            "\r\n"
            ":020000040800f2\r\n"
            ":02fffe001122ce\r\n"
            ":0400000300003800C1\r\n"
            ":04000005080001C12D\r\n"
            ":00000001FF",
            0x0800FFFE, ImageBytes{0x11, 0x22, 0x33, 0x44}, {{0x0800FFFE, 4}}},
        {"data that starts above the flash start", ":020000040803EF\n:02FFFE00AABB9C\n:00000001FF\n", 0x0803FFFE,
            ImageBytes{0xAA, 0xBB}, {{0x0803FFFE, 2}}},
    };
    for (const GoodHexCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Open(c.text), ProgramParserOk) << parser.ContentError();
        EXPECT_EQ(parser.GetStartAddress(), c.start);
        EXPECT_EQ(Image(), c.image);
        EXPECT_EQ(Regions(), c.regions);
        EXPECT_EQ(parser.GetSize(), c.image.size());
        // One parser serves all cases, so a successful open must leave no message behind.
        EXPECT_EQ(parser.ContentError(), "");
        std::string loadedPath;
        EXPECT_TRUE(parser.GetPathname(loadedPath));
        EXPECT_EQ(loadedPath, path);
    }
}

TEST_F(IntelHexTest, TheImageIsHandedOutInBlocksLikeABinaryImage)
{
    ASSERT_EQ(Open(":020000040800F2\n:04000000005000208C\n:02001000ABCD76\n:00000001FF\n"), ProgramParserOk);
    // The image has 18 bytes, so blocks of 8 come out as 8, 8 and 2. The gap between the records
    // is read out like any other bytes.
    std::uint8_t block[8];
    std::uint32_t count = 0;
    ImageBytes read;
    while (parser.Read(block, sizeof block, count) == ProgramParserOk) {
        read.insert(read.end(), block, block + count);
    }
    EXPECT_EQ(read, ExpectedImage(0x12, {{0x00, {0x00, 0x50, 0x00, 0x20}}, {0x10, {0xAB, 0xCD}}}));
    // The loop above ran to the end, so without a working rewind the next read would have nothing
    // to return. That read asks for 4 bytes to show that the block size may change between calls.
    ASSERT_TRUE(parser.Rewind());
    ASSERT_EQ(parser.Read(block, 4, count), ProgramParserOk);
    EXPECT_EQ(ImageBytes(block, block + count), (ImageBytes{0x00, 0x50, 0x00, 0x20}));
}

struct RefusedHexCase {
    const char* name;
    std::string text;
    std::string error;
};

TEST_F(IntelHexTest, EveryRefusalNamesTheLineAndTheAddress)
{
    const std::string base = ":020000040800F2\n";
    const std::string end = ":00000001FF\n";
    // The expected texts also fix which error wins. The record with length byte 05 has a wrong
    // checksum as well, yet its length is reported. Four bytes from 0x081FFFFE are refused at
    // 0x08200000, the first address outside, not at the record's start. Segment base 0x1000 is
    // shifted left by four bits, giving 0x00010000. An overlap is reported at the higher of the
    // two start addresses, whichever line came first; with equal addresses the later line is
    // named.
    const RefusedHexCase cases[] = {
        {"data checksum", base + ":04000000005000208D\n" + end,
            "line 2, address 0x08000000: bad record checksum 0x8D, expected 0x8C"},
        {"address record checksum", ":020000040800F3\n:04000000005000208C\n" + end,
            "line 1: bad record checksum 0xF3, expected 0xF2"},
        {"no colon", base + "04000000005000208C\n" + end,
            "line 2: not an Intel HEX record (it does not start with ':')"},
        {"not a digit", base + ":04000000005G00208C\n" + end,
            "line 2: malformed record: 'G' is not a hexadecimal digit"},
        {"odd digits", base + ":04000000005000208\n" + end,
            "line 2: malformed record: an odd number of hexadecimal digits"},
        {"too short", base + ":0000\n" + end, "line 2: malformed record: too short"},
        {"length byte", base + ":05000000005000208C\n" + end,
            "line 2: malformed record: length byte 0x05, data length 4"},
        {"unknown type", base + ":00000006FA\n" + end, "line 2: unknown record type 0x06"},
        {"end-of-file record with data", base + ":0100000155A9\n",
            "line 2: malformed end-of-file record: data length 1, not 0"},
        {"address record length", ":03000004080000F1\n" + end,
            "line 1: malformed extended linear address record: data length 3, not 2"},
        {"no end record", base + ":04000000005000208C\n", "line 2: the file ends without an end-of-file record"},
        {"record after the end", base + ":04000000005000208C\n" + end + ":02001000ABCD76\n",
            "line 4: a record after the end-of-file record"},
        {"below the flash", ":04000000005000208C\n" + end,
            "line 1, address 0x00000000: outside any chip's flash (0x08000000 to 0x081FFFFF)"},
        {"beyond every flash", ":020000040820D2\n:02000000AABB99\n" + end,
            "line 2, address 0x08200000: outside any chip's flash (0x08000000 to 0x081FFFFF)"},
        {"across the end of every flash", ":02000004081FD3\n:04FFFE0001020304F5\n" + end,
            "line 2, address 0x08200000: outside any chip's flash (0x08000000 to 0x081FFFFF)"},
        {"segment addressing", ":020000021000EC\n:02000000AABB99\n" + end,
            "line 2, address 0x00010000: outside any chip's flash (0x08000000 to 0x081FFFFF)"},
        {"overlap, later line higher", base + ":0400000001020304F2\n:02000200AAAAA8\n" + end,
            "line 3, address 0x08000002: overlaps line 2"},
        {"overlap, later line lower", base + ":02000200AAAAA8\n:0400000001020304F2\n" + end,
            "line 2, address 0x08000002: overlaps line 3"},
        {"same address twice", base + ":02000000AAAAAA\n:02000000AABB99\n" + end,
            "line 3, address 0x08000000: overlaps line 2"},
        {"no data", base + end, "the file holds no bytes to write"},
    };
    for (const RefusedHexCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's Open also expects error number 0, so these refusals must come from the
        // contents and not from the file system.
        EXPECT_EQ(Open(c.text), ProgramParserInvalidFile);
        EXPECT_EQ(parser.ContentError(), c.error);
        EXPECT_EQ(parser.GetSize(), 0u);
        std::string loadedPath;
        // A refused file must not remain as the loaded path, even though its name was valid and it
        // could be read.
        EXPECT_FALSE(parser.GetPathname(loadedPath));
    }
}

// A refused file, and one that cannot be read, drop the image loaded before;
// only the refused one says what is wrong with its contents.
TEST_F(IntelHexTest, AFailedOpenDropsTheImageLoadedBefore)
{
    const std::string good = ":020000040800F2\n:04000000005000208C\n:00000001FF\n";
    ASSERT_EQ(Open(good), ProgramParserOk);
    EXPECT_EQ(Open(":020000040800F2\n:04000000005000208D\n:00000001FF\n"), ProgramParserInvalidFile);
    // Rewind succeeds only with an image loaded, so its failure shows that the good image is gone
    // and not merely hidden by the size.
    EXPECT_FALSE(parser.Rewind());
    EXPECT_EQ(parser.GetSize(), 0u);

    // Loads the good file again, so that the second kind of failure also has an image to drop.
    ASSERT_EQ(Open(good), ProgramParserOk);
    int error = 0;
    // Calls the parser directly, because the fixture's Open would write the file first and would
    // expect no error number.
    EXPECT_EQ(parser.Open(directory.Path() + "/missing.hex", error), ProgramParserInvalidFile);
    EXPECT_EQ(error, ENOENT);
    // The error number carries the reason here. An empty text lets a caller tell an unreadable
    // file from a malformed one.
    EXPECT_EQ(parser.ContentError(), "");
    EXPECT_FALSE(parser.Rewind());
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    EXPECT_FALSE(parser.GetData(data, size));
}

} // namespace
} // namespace corvane::testing
