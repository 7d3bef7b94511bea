// ELF files laid out by hand, field by field, and the images they give, and
// every way a file is refused.
#include "flasher/elf_program_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/flasher/image_file_fixture.h"

namespace corvane::testing {
namespace {

constexpr std::uint32_t kLoad = 1;
constexpr std::uint32_t kArmExceptionIndex = 0x70000001;

class ElfTest : public ImageFileFixture<ElfProgramParser> {
protected:
    ElfTest() : ImageFileFixture("firmware.elf") { }
};

// The vector table and code at the flash start; initialised data kept in
// flash at 0x08000100 and copied to RAM by the program; zero-filled RAM.
const ElfSegment kCode{kLoad, 0x08000000, 0x08000000, {0x00, 0x50, 0x00, 0x20, 0xC1, 0x00, 0x00, 0x08}, 8};
const ElfSegment kData{kLoad, 0x20000000, 0x08000100, {0xDE, 0xAD, 0xBE, 0xEF}, 0x10};
const ElfSegment kZeroed{kLoad, 0x20000010, 0x20000010, {}, 0x100};

struct GoodElfCase {
    const char* name;
    ImageBytes file;
    ImageBytes image;
};

TEST_F(ElfTest, LoadableFileBytesArePlacedAtTheirPhysicalAddresses)
{
    const GoodElfCase cases[] = {
        {"code, data kept in flash, zero-filled RAM and an unloaded segment",
            ElfFile({kCode, kData, kZeroed, {kArmExceptionIndex, 0x08000200, 0x08000200, {0x11, 0x22}, 2}}),
            ExpectedImage(
                0x104, {{0x000, {0x00, 0x50, 0x00, 0x20, 0xC1, 0x00, 0x00, 0x08}}, {0x100, {0xDE, 0xAD, 0xBE, 0xEF}}})},
        {"segments out of address order",
            ElfFile({{kLoad, 0x08000010, 0x08000010, {0xAA}, 1}, {kLoad, 0x08000000, 0x08000000, {0xBB}, 1}}),
            ExpectedImage(0x11, {{0x00, {0xBB}}, {0x10, {0xAA}}})},
    };
    for (const GoodElfCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Open(c.file), ProgramParserOk) << parser.ContentError();
        EXPECT_EQ(Image(), c.image);
    }
}

struct RefusedElfCase {
    const char* name;
    ImageBytes file;
    std::string error;
};

ImageBytes Patched(ImageBytes file, std::size_t at, std::uint32_t value, int size)
{
    PutLittleEndian(file, at, value, size);
    return file;
}

ImageBytes Cut(ImageBytes file, std::size_t length)
{
    file.resize(length);
    return file;
}

TEST_F(ElfTest, EveryRefusalNamesTheSegmentAndTheAddress)
{
    const ImageBytes good = ElfFile({kCode, kData}); // 52 + 2 * 32 + 8 + 4 = 128 bytes
    ASSERT_EQ(good.size(), 128u);
    const RefusedElfCase cases[] = {
        {"64-bit", ElfFile({kCode}, {.fileClass = 2}), "not a 32-bit little-endian ELF file"},
        {"big-endian", ElfFile({kCode}, {.dataOrder = 2}), "not a 32-bit little-endian ELF file"},
        {"object file", ElfFile({kCode}, {.type = 1}), "not an executable ELF file (type 1)"},
        {"another machine", ElfFile({kCode}, {.machine = 3}), "not an ELF file for ARM (machine 3)"},
        {"header cut short", Cut(good, 40), "not an ELF file, or one cut short in its header"},
        {"no program headers", ElfFile({}), "the ELF file has no program headers"},
        {"program header size", Patched(good, 42, 40, 2), "malformed ELF file: program header size 40, not 32"},
        {"program headers beyond the end", Patched(good, 28, 100, 4),
            "malformed ELF file: its program headers lie beyond the end of the file"},
        {"segment bytes beyond the end", Cut(good, 126),
            "segment 1, address 0x08000100: malformed ELF file: the segment's file bytes (offset 124, length 4) lie "
            "beyond the end of the file (126 bytes)"},
        {"file bytes for RAM", ElfFile({kCode, {kLoad, 0x20000000, 0x20000000, {1, 2}, 2}}),
            "segment 1, address 0x20000000: outside any chip's flash (0x08000000 to 0x081FFFFF)"},
        {"overlap", ElfFile({kCode, {kLoad, 0x08000004, 0x08000004, {1, 2, 3, 4}, 4}}),
            "segment 1, address 0x08000004: overlaps segment 0"},
        {"nothing but zero-filled RAM", ElfFile({kZeroed}), "the file holds no bytes to write"},
    };
    for (const RefusedElfCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Open(c.file), ProgramParserInvalidFile);
        EXPECT_EQ(parser.ContentError(), c.error);
        EXPECT_EQ(parser.GetSize(), 0u);
    }
}

} // namespace
} // namespace corvane::testing
