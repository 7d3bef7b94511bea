// Image files written from a memory range: records checked by hand, and
// every file read back by the image readers.
#include "flasher/program_image_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "flasher/intel_hex_program_parser.h"
#include "flasher/srecord_program_parser.h"
#include "tests/flasher/bootloader_fixture.h"

namespace corvane::testing {
namespace {

// Since 7 is odd, any 256 consecutive bytes are all different (3, 10, 17 and so on), so a lost,
// repeated or swapped byte shows up in a comparison. The pattern repeats after 256 bytes.
std::vector<std::uint8_t> Pattern(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return bytes;
}

// getline drops the line end and yields no empty line after the last one, so the number of lines
// equals the number of records.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(ProgramImageWriter, RecordsCheckedByHand)
{
    const std::uint8_t three[] = {0x01, 0x02, 0x03};
    // The data record's bytes 03 + 10 + 01 + 02 + 03 sum to 0x19, and 0x100 - 0x19 gives the
    // checksum E7.
    EXPECT_EQ(IntelHexText(0x08000010, three, 3), ":020000040800F2\n:03001000010203E7\n:00000001FF\n");
    // The count 08 covers four address bytes, three data bytes and the checksum. The sum from the
    // count on is 0x26, and its complement is D9. S5 holds the number of data records, here one.
    EXPECT_EQ(SRecordText(0x08000010, three, 3), "S0030000FC\nS30808000010010203D9\nS5030001FB\nS70500000000FA\n");
    // Addresses that fit 16 and 24 bits take the shorter records.
    const std::uint8_t two[] = {0xAA, 0xBB};
    EXPECT_EQ(SRecordText(0x0100, two, 2), "S0030000FC\nS1050100AABB94\nS5030001FB\nS9030000FC\n");
    const std::uint8_t zero[] = {0x00};
    // 0x10000 is the first address that needs 24 bits. The closing record changes with the data
    // record: S1 goes with S9, S2 with S8 and S3 with S7.
    EXPECT_EQ(SRecordText(0x10000, zero, 1), "S0030000FC\nS20501000000F9\nS5030001FB\nS804000000FB\n");
    // Below 64 KiB no address record is needed.
    EXPECT_EQ(IntelHexText(0x0100, two, 2), ":02010000AABB98\n:00000001FF\n");
}

TEST(ProgramImageWriter, IntelHexRecordsStopAtEach64KiB)
{
    const std::vector<std::uint8_t> bytes = Pattern(24);
    // A data record holds only the low 16 address bits, so the range 0x0800FFF8 to 0x0801000F
    // needs a second address record at 0x08010000, and no data record may cross that point.
    const std::vector<std::string> lines = Lines(IntelHexText(0x0800FFF8, bytes.data(), 24));
    // Must be an ASSERT, because the lines are indexed below.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], ":020000040800F2");
    EXPECT_EQ(lines[1].substr(0, 9), ":08FFF800"); // eight bytes up to the boundary
    EXPECT_EQ(lines[2], ":020000040801F1");
    EXPECT_EQ(lines[3].substr(0, 9), ":10000000"); // sixteen from it
    EXPECT_EQ(lines[4], ":00000001FF");
}

TEST(ProgramImageWriter, MoreThan65535RecordsAreCountedInAnS6Record)
{
    // At 16 bytes a record this 1 MiB gives 65536 data records, one more than the 16-bit count of
    // an S5 record can hold.
    const std::vector<std::uint8_t> bytes(65536 * 16, 0x5A);
    const std::vector<std::string> lines
        = Lines(SRecordText(0x08000000, bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    // The three extra lines are the S0 header, the count record and the closing S7.
    ASSERT_EQ(lines.size(), 65536u + 3);
    EXPECT_EQ(lines[lines.size() - 2], "S604010000FA");
    EXPECT_EQ(lines.back(), "S70500000000FA");
}

// The name becomes part of the GoogleTest name, so it may contain only letters, digits and
// underscores.
struct RoundTripCase {
    const char* name;
    std::uint32_t address; // from the flash start on, as the readers place images
    std::uint32_t length;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it, a failure would print the parameter as raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* out)
{
    *out << c.name;
}

class WrittenFileTest : public ::testing::TestWithParam<RoundTripCase> {
protected:
    // The image a reader makes of the text, and where it starts.
    template <typename Parser> std::pair<std::uint32_t, std::vector<std::uint8_t>> ReadBack(const std::string& text)
    {
        const std::string path = runtime.Path() + "/image";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the parser opens it. Truncation matters because both formats are written
        // to the same path in one test.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        Parser parser;
        int error = 0;
        EXPECT_EQ(parser.Open(path, error), ProgramParserOk) << parser.ContentError();
        const std::uint8_t* data = nullptr;
        std::uint32_t size = 0;
        // If the file was refused, the pointer stays null and the size 0, so the result is an
        // empty image that fails the caller's comparison.
        parser.GetData(data, size);
        return {parser.GetStartAddress(), std::vector<std::uint8_t>(data, data + size)};
    }

    TemporaryRuntimeDirectory runtime;
};

TEST_P(WrittenFileTest, ReadsBackAsTheSameImage)
{
    const RoundTripCase& c = GetParam();
    const std::vector<std::uint8_t> bytes = Pattern(c.length);
    // The image starts at its first byte: the flash below it is not part of it.
    const std::pair<std::uint32_t, std::vector<std::uint8_t>> expected{c.address, bytes};
    EXPECT_EQ(ReadBack<IntelHexProgramParser>(IntelHexText(c.address, bytes.data(), c.length)), expected);
    EXPECT_EQ(ReadBack<SRecordProgramParser>(SRecordText(c.address, bytes.data(), c.length)), expected);
}

// The lengths reach different record edges: 256 fills 16 records exactly, and 1001 leaves 9 bytes
// for the last one. 0x0800FF00 + 0x300 crosses 0x08010000, and 0x08000104 checks that the start
// address survives.
INSTANTIATE_TEST_SUITE_P(Ranges, WrittenFileTest,
    ::testing::Values(RoundTripCase{"one_block", 0x08000000, 256}, RoundTripCase{"odd_length", 0x08000000, 1001},
        RoundTripCase{"across_64_KiB", 0x0800FF00, 0x300}, RoundTripCase{"from_within_the_flash", 0x08000104, 37}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

TEST(ProgramImageWriter, TheFormatFollowsTheExtension)
{
    // Case is ignored, and only the last extension of the last path component counts: dump.hex.bak
    // and dir.hex/dump both fall back to Binary.
    const std::pair<const char*, ProgramImageFormat> cases[] = {
        {"dump.hex", ProgramImageFormat::IntelHex},
        {"DUMP.IHX", ProgramImageFormat::IntelHex},
        {"dir.srec/dump.srec", ProgramImageFormat::SRecord},
        {"dump.s19", ProgramImageFormat::SRecord},
        {"dump.s28", ProgramImageFormat::SRecord},
        {"dump.S37", ProgramImageFormat::SRecord},
        {"dump.mot", ProgramImageFormat::SRecord},
        {"dump.elf", ProgramImageFormat::Elf},
        {"dump.bin", ProgramImageFormat::Binary},
        {"dump.hex.bak", ProgramImageFormat::Binary},
        {"dir.hex/dump", ProgramImageFormat::Binary},
    };
    for (const auto& [name, format] : cases) {
        EXPECT_EQ(ProgramImageFormatOfName(name), format) << name;
    }
    const std::uint8_t bytes[] = {0x00, 0x0A, 0xFF};
    // Binary output is the bytes alone, with no trace of the address and no change to the line
    // end. The expected string needs its length of 3 because it starts with a zero byte.
    EXPECT_EQ(ProgramImageFileContents(ProgramImageFormat::Binary, 0x08000000, bytes, 3), std::string("\0\n\xFF", 3));
}

} // namespace
} // namespace corvane::testing
