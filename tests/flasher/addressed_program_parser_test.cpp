// An image that carries addresses against the identified chip: the first
// line or segment beyond the chip's flash is named, and programming and
// verifying refuse it before anything is sent; one that fits touches only
// the pages that hold its bytes.
#include "flasher/addressed_program_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "flasher/elf_program_parser.h"
#include "flasher/intel_hex_program_parser.h"
#include "flasher/programming_progress.h"
#include "flasher/srecord_program_parser.h"
#include "tests/common/image_files.h"
#include "tests/flasher/bootloader_fixture.h"

namespace corvane::testing {
namespace {

// 0x435: 256 KiB from 0x08000000; 0x444: 32 KiB.
constexpr std::uint16_t kChip256K = 0x435;
constexpr std::uint16_t kChip32K = 0x444;

// The type 04 record sets the upper half of the address to 0x0803, so the two data bytes at offset
// 0xFFFE land on 0x0803FFFE and 0x0803FFFF, the last two of the 256 KiB.
const std::string kHexUpToTheEndOf256K = ":020000040803EF\n:02FFFE00AABB9C\n:00000001FF\n";

struct FitCase {
    const char* name;
    // Called once per case, so no parser carries an earlier image into the next check.
    std::function<std::unique_ptr<ProgramParser>()> make;
    // The file's contents, not its path; the test writes them to disk before opening.
    std::string file;
    std::uint16_t chip;
    std::string refusal; // empty: the image fits
};

// Built from the iterator range so that the zero bytes in an ELF image are kept; a C-string
// conversion would stop at the first.
std::string ElfText(const ImageBytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Needs no serial port. Opening an image does not depend on the chip, which is first given to
// FitsDevice, so even an image beyond the flash must open without error.
TEST(AddressedImageFit, TheFirstPieceOutsideTheChipsFlashIsNamed)
{
    const auto hex = [] { return std::make_unique<IntelHexProgramParser>(); };
    const auto srec = [] { return std::make_unique<SRecordProgramParser>(); };
    const auto elf = [] { return std::make_unique<ElfProgramParser>(); };
    const auto binary = [] { return std::make_unique<BinaryProgramParser>(); };
    // The address named is the first byte outside the flash, not always where the record starts:
    // "across the end" puts four bytes at 0x0803FFFE, two fit, and 0x08040000 is reported. Lines
    // count from 1 but ELF segments from 0, so the second segment is "segment 1". A plain binary
    // is judged by its size alone, 262144 bytes being exactly 256 KiB.
    const FitCase cases[] = {
        {"up to the last byte", hex, kHexUpToTheEndOf256K, kChip256K, ""},
        {"wholly beyond a smaller flash", hex, kHexUpToTheEndOf256K, kChip32K,
            "line 2, address 0x0803FFFE: outside the chip's flash (0x08000000 to 0x08007FFF)"},
        {"across the end", hex, ":020000040803EF\n:04FFFE0001020304F5\n:00000001FF\n", kChip256K,
            "line 2, address 0x08040000: outside the chip's flash (0x08000000 to 0x0803FFFF)"},
        {"a later line beyond", hex,
            ":020000040800F2\n:04000000005000208C\n:020000040804EE\n:02000000AABB99\n:00000001FF\n", kChip256K,
            "line 4, address 0x08040000: outside the chip's flash (0x08000000 to 0x0803FFFF)"},
        {"S-record beyond", srec, "S30908000000005000207E\nS307080400000102E9\nS70508000000F2\n", kChip256K,
            "line 2, address 0x08040000: outside the chip's flash (0x08000000 to 0x0803FFFF)"},
        {"ELF segment beyond", elf,
            ElfText(ElfFile({{1, 0x08000000, 0x08000000, {1, 2, 3, 4}, 4}, {1, 0x08040000, 0x08040000, {5, 6}, 2}})),
            kChip256K, "segment 1, address 0x08040000: outside the chip's flash (0x08000000 to 0x0803FFFF)"},
        {"binary of the flash's size", binary, std::string(262144, '\x5A'), kChip256K, ""},
        {"binary one byte larger", binary, std::string(262145, '\x5A'), kChip256K,
            "Program (size: 262145) will not fit in device flash (size: 262144)"},
    };
    TemporaryRuntimeDirectory directory;
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = directory.Path() + "/image";
        WriteFileBytes(path, c.file);
        const std::unique_ptr<ProgramParser> parser = c.make();
        int error = 0;
        ASSERT_EQ(parser->Open(path, error), ProgramParserOk) << parser->ContentError();
        // A marker that shows FitsDevice leaves the message alone when the image fits.
        std::string refusal = "untouched";
        EXPECT_EQ(parser->FitsDevice(*FindDevice(c.chip), refusal), c.refusal.empty());
        EXPECT_EQ(refusal, c.refusal.empty() ? "untouched" : c.refusal);
    }
}

class AddressedProgramTest : public BootloaderTest { };

TEST_F(AddressedProgramTest, ProgramAndVerifyRefuseALineBeyondTheFlashBeforeSendingAnything)
{
    ConnectAs(kChip256K);
    const std::string path = runtime.Path() + "/beyond.hex";
    WriteFileBytes(path, ":020000040800F2\n:04000000005000208C\n:020000040804EE\n:02000000AABB99\n:00000001FF\n");
    IntelHexProgramParser image;
    int error = 0;
    ASSERT_EQ(image.Open(path, error), ProgramParserOk);
    // With an empty script, a single byte from either call below would make the received bytes
    // differ from the expected ones.
    peer.Start({});
    ProgrammingProgress progress;
    EXPECT_FALSE(flasher.Program(image, progress));
    // A separate progress object, so that the failure left by Program cannot pass for Verify's.
    ProgrammingProgress verifyProgress;
    EXPECT_FALSE(flasher.Verify(image, verifyProgress));
    ExpectScriptSent();
    EXPECT_TRUE(trace.Contains("Stm32Flasher::Program() - line 4, address 0x08040000: outside the chip's flash "
                               "(0x08000000 to 0x0803FFFF)."));
    EXPECT_TRUE(trace.Contains("Stm32Flasher::Verify() - line 4, address 0x08040000: outside the chip's flash "
                               "(0x08000000 to 0x0803FFFF)."));
    EXPECT_TRUE(progress.IsFailed());
    EXPECT_FALSE(progress.IsFinished());
    EXPECT_TRUE(verifyProgress.IsFailed());
}

// An Intel HEX record with its checksum (the two's complement of the sum of
// its bytes).
std::string HexRecord(std::uint8_t type, std::uint16_t offset, const Bytes& data)
{
    // The length field is one byte, so data must not exceed 255 bytes.
    Bytes record{static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(offset >> 8),
        static_cast<std::uint8_t>(offset), type};
    record.insert(record.end(), data.begin(), data.end());
    std::uint8_t sum = 0;
    for (std::uint8_t byte : record) {
        sum = static_cast<std::uint8_t>(sum + byte);
    }
    // The cast turns 0x100 into 0 when the sum is 0. For type 4 with data 08 00 the sum is 02 + 04
    // + 08 = 0x0E, which gives the checksum 0xF2.
    record.push_back(static_cast<std::uint8_t>(0x100 - sum));
    std::string text = ":";
    for (std::uint8_t byte : record) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    return text + "\n";
}

// A program above a resident boot loader (pages 0 to 7 of 0x435's 2 KiB
// pages): its vector table at 0x08004000, three bytes at 0x08004803 (page 9,
// not word-aligned) and a word at 0x08006000 (page 12). Pages 10 and 11 and
// everything below page 8 are neither erased, written nor read.
TEST_F(AddressedProgramTest, ProgramAndVerifyTouchOnlyThePagesThatHoldTheImage)
{
    ConnectAs(kChip256K);
    const Bytes vectors{0x00, 0xC0, 0x00, 0x20, 0x09, 0x40, 0x00, 0x08};
    const std::string path = runtime.Path() + "/above.hex";
    // The type 4 record supplies the upper half 0x0800 for all three data records after it, and
    // the type 1 record ends the file.
    WriteFileBytes(path,
        HexRecord(4, 0, {0x08, 0x00}) + HexRecord(0, 0x4000, vectors) + HexRecord(0, 0x4803, {0xAA, 0xBB, 0xCC})
            + HexRecord(0, 0x6000, {0x11, 0x22, 0x33, 0x44}) + HexRecord(1, 0, {}));
    IntelHexProgramParser image;
    int error = 0;
    ASSERT_EQ(image.Open(path, error), ProgramParserOk) << image.ContentError();
    // The start is the image's lowest address, not the base of the flash.
    EXPECT_EQ(image.GetStartAddress(), 0x08004000u);

    // Page 8 is 0x4000 / 0x800. Pages 8 and 9 are adjacent and share one erase; the gap before
    // page 12 calls for a second. Both erases come before the first write.
    Script program = ExtendedEraseScript(8, 2);
    Append(program, ExtendedEraseScript(12, 1));
    Append(program, WriteScript(0x08004000, vectors));
    // The write starts at the word boundary below 0x08004803, with three 0xFF bytes in front, the
    // value of erased flash.
    Append(program, WriteScript(0x08004800, {0xFF, 0xFF, 0xFF, 0xAA, 0xBB, 0xCC}));
    Append(program, WriteScript(0x08006000, {0x11, 0x22, 0x33, 0x44}));
    peer.Start(program);
    ProgrammingProgress progress;
    EXPECT_TRUE(flasher.Program(image, progress));
    ExpectScriptSent();
    EXPECT_TRUE(progress.IsFinished());

    // Verify reads the same three ranges, filler included, and erases nothing.
    Script verify = ReadScript(0x08004000, vectors);
    Append(verify, ReadScript(0x08004800, {0xFF, 0xFF, 0xFF, 0xAA, 0xBB, 0xCC}));
    Append(verify, ReadScript(0x08006000, {0x11, 0x22, 0x33, 0x44}));
    peer.Start(verify);
    ProgrammingProgress verifyProgress;
    EXPECT_TRUE(flasher.Verify(image, verifyProgress));
    ExpectScriptSent();
    EXPECT_TRUE(verifyProgress.IsFinished());
    EXPECT_FALSE(verifyProgress.IsFailed());
}

} // namespace
} // namespace corvane::testing
