// An image that carries addresses against the identified chip: the first
// line or segment beyond the chip's flash is named, and programming and
// verifying refuse it before anything is sent.
#include "flasher/addressed_program_parser.h"

#include <gtest/gtest.h>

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

const std::string kHexUpToTheEndOf256K = ":020000040803EF\n:02FFFE00AABB9C\n:00000001FF\n";

struct FitCase {
    const char* name;
    std::function<std::unique_ptr<ProgramParser>()> make;
    std::string file;
    std::uint16_t chip;
    std::string refusal; // empty: the image fits
};

std::string ElfText(const ImageBytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

TEST(AddressedImageFit, TheFirstPieceOutsideTheChipsFlashIsNamed)
{
    const auto hex = [] { return std::make_unique<IntelHexProgramParser>(); };
    const auto srec = [] { return std::make_unique<SRecordProgramParser>(); };
    const auto elf = [] { return std::make_unique<ElfProgramParser>(); };
    const auto binary = [] { return std::make_unique<BinaryProgramParser>(); };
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
    peer.Start({});
    ProgrammingProgress progress;
    EXPECT_FALSE(flasher.Program(image, progress));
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

} // namespace
} // namespace corvane::testing
