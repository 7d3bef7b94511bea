/*
 * Exercises the parser interface through the raw binary reader, using real files in a scratch
 * directory. A successful Open loads the whole image; Read then hands it out in blocks and
 * advances a position that Rewind resets, while GetData gives all of it at once. A failed Open
 * leaves nothing loaded, and either sets an error number or, for a file that is too large, a text
 * about its contents. The last test checks the text for each result code.
 */
#include "flasher/program_parser.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/flasher/bootloader_fixture.h"

namespace corvane::testing {
namespace {

class ProgramParserTest : public ::testing::Test {
protected:
    // The stream closes on return, so the bytes are on disk before a caller passes the path to
    // Open. Truncation lets a test reuse a name.
    std::string WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const std::string path = directory.Path() + "/" + name;
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    TemporaryRuntimeDirectory directory;
    BinaryProgramParser parser;
};

TEST_F(ProgramParserTest, EmptyFileLoadsAndEndsAtOnce)
{
    const std::string path = WriteFile("empty.bin", {});
    int error = 0;
    ASSERT_EQ(parser.Open(path, error), ProgramParserOk);
    EXPECT_EQ(parser.GetSize(), 0u);
    std::string loadedPath;
    EXPECT_TRUE(parser.GetPathname(loadedPath));
    EXPECT_EQ(loadedPath, path);
    std::uint8_t buffer[16];
    // A value that Read would not return, so the zero checked below must have been written by the
    // call. The other odd starting values in these tests serve the same purpose.
    std::uint32_t count = 99;
    EXPECT_EQ(parser.Read(buffer, sizeof buffer, count), ProgramParserEndOfFile);
    EXPECT_EQ(count, 0u);
}

TEST_F(ProgramParserTest, ImageIsHandedOutInBlocksAndAgainAfterRewind)
{
    std::vector<std::uint8_t> bytes(1000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // 31 * 256 is a multiple of 256, so without the i / 256 term every 256-byte block would be
        // the same, and a block read twice or out of order would go unnoticed.
        bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 256);
    }
    int error = 0;
    ASSERT_EQ(parser.Open(WriteFile("image.bin", bytes), error), ProgramParserOk);
    EXPECT_EQ(parser.GetSize(), 1000u);

    std::vector<std::uint8_t> collected;
    std::vector<std::uint32_t> counts;
    std::uint8_t buffer[256];
    std::uint32_t count = 0;
    // The read that ends the loop also sets the count to 0. The 1000 bytes come out as three full
    // blocks and one of 232.
    while (parser.Read(buffer, sizeof buffer, count) == ProgramParserOk) {
        counts.push_back(count);
        collected.insert(collected.end(), buffer, buffer + count);
    }
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{256, 256, 256, 232}));
    EXPECT_EQ(collected, bytes);
    // Reading again at the end keeps giving the same result until a rewind.
    EXPECT_EQ(parser.Read(buffer, sizeof buffer, count), ProgramParserEndOfFile);

    ASSERT_TRUE(parser.Rewind());
    ASSERT_EQ(parser.Read(buffer, sizeof buffer, count), ProgramParserOk);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + count), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 256));

    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    // Gives the whole image although only its first block has been read since the rewind, so it
    // does not depend on the read position.
    ASSERT_TRUE(parser.GetData(data, size));
    EXPECT_EQ(std::vector<std::uint8_t>(data, data + size), bytes);
    EXPECT_EQ(parser.Close(), ProgramParserOk);
    // Close does not drop the image; its size is still reported afterwards.
    EXPECT_EQ(parser.GetSize(), 1000u);
}

TEST_F(ProgramParserTest, NothingIsHandedOutBeforeALoad)
{
    std::uint8_t buffer[8];
    std::uint32_t count = 99;
    EXPECT_EQ(parser.Read(buffer, sizeof buffer, count), ProgramParserFileNotOpen);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(parser.Rewind());
    EXPECT_EQ(parser.GetSize(), 0u);
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 77;
    EXPECT_FALSE(parser.GetData(data, size));
    // Unlike Read, which sets its count to 0 on failure, GetData and GetPathname leave their
    // outputs as they were, so callers must check the result first.
    EXPECT_EQ(size, 77u);
    std::string path = "untouched";
    EXPECT_FALSE(parser.GetPathname(path));
    EXPECT_EQ(path, "untouched");
}

TEST_F(ProgramParserTest, MissingFileReportsEnoentAndDropsThePreviousImage)
{
    int error = 0;
    ASSERT_EQ(parser.Open(WriteFile("image.bin", {1, 2, 3, 4}), error), ProgramParserOk);
    // Cleared again so that ENOENT can come only from the second open.
    error = 0;
    EXPECT_EQ(parser.Open(directory.Path() + "/missing.bin", error), ProgramParserInvalidFile);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(parser.GetSize(), 0u);
    EXPECT_FALSE(parser.Rewind());
    std::string path;
    EXPECT_FALSE(parser.GetPathname(path));
}

TEST_F(ProgramParserTest, DirectoryIsRefusedWithItsErrorNumber)
{
    int error = 0;
    EXPECT_EQ(parser.Open(directory.Path(), error), ProgramParserInvalidFile);
    // Only some error number is required; which one a directory gives is left open.
    EXPECT_NE(error, 0);
    EXPECT_EQ(parser.GetSize(), 0u);
}

// The largest flash of the device table holds 2 MiB; the files are sparse,
// so a refusal that read them would be slow, and one that allocated first
// would fail on memory.
TEST_F(ProgramParserTest, ABinaryLargerThanTheLargestFlashIsRefusedUnread)
{
    // 0x200000 is exactly the limit of 2097152 bytes and still loads, while one byte more is
    // refused. 5 GiB does not fit in 32 bits: cut down it would read as 1 GiB, and the message
    // would give the wrong size.
    const std::pair<std::uintmax_t, bool> cases[]
        = {{0x200000, true}, {0x200001, false}, {std::uintmax_t{1} << 30, false}, {std::uintmax_t{5} << 30, false}};
    for (const auto& [size, loads] : cases) {
        SCOPED_TRACE(size);
        const std::string path = WriteFile("image.bin", {0x5A, 0xA5});
        // Extends the two written bytes to the wanted size; the added part reads as zeros.
        std::filesystem::resize_file(path, size);
        int error = 0;
        EXPECT_EQ(parser.Open(path, error), loads ? ProgramParserOk : ProgramParserInvalidFile);
        // Stays 0 for a refusal too: the file itself could be examined, so the reason is in
        // ContentError.
        EXPECT_EQ(error, 0);
        EXPECT_EQ(parser.GetSize(), loads ? size : 0u);
        EXPECT_EQ(parser.ContentError(),
            loads ? ""
                  : "the file has " + std::to_string(size)
                    + " bytes, more than the largest flash of any chip (2097152 bytes)");
        EXPECT_EQ(parser.GetRegions().size(), loads ? 1u : 0u);
    }
}

TEST_F(ProgramParserTest, ABinaryIsOneRegionFromTheFlashStart)
{
    int error = 0;
    ASSERT_EQ(parser.Open(WriteFile("image.bin", std::vector<std::uint8_t>(1000, 0x11)), error), ProgramParserOk);
    // A raw binary carries no address of its own, so the reader places it at the flash start.
    EXPECT_EQ(parser.GetStartAddress(), 0x08000000u);
    ASSERT_EQ(parser.GetRegions().size(), 1u);
    EXPECT_EQ(parser.GetRegions()[0].address, 0x08000000u);
    EXPECT_EQ(parser.GetRegions()[0].length, 1000u);
    // Opened with the same parser, so the region of the previous image must disappear as well.
    ASSERT_EQ(parser.Open(WriteFile("empty.bin", {}), error), ProgramParserOk);
    EXPECT_TRUE(parser.GetRegions().empty()); // nothing to erase or write
}

TEST(ProgramParserErrorText, TextOfEachResult)
{
    // Codes without a text of their own, tested here with 9 and -1, share one fallback, so a
    // negative value must not be used as an index.
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "OK"},          {1, "System Error"},  {2, "Invalid File"},  {3, "Parser can only write"},
        {4, "Parser can only read"}, {5, "End of file"}, {6, "Filenot open."}, {9, "Unknown Error"},
        {-1, "Unknown Error"},
    };
    for (const auto& [result, text] : cases) {
        // Compares the characters, not the pointers, so the texts have to match exactly.
        EXPECT_STREQ(ProgramParser::ErrorText(result), text) << result;
    }
}

}  // namespace
}  // namespace corvane::testing
