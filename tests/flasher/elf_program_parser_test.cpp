// ELF files laid out by hand, field by field, and the images they give, and
// every way a file is refused.
#include "flasher/elf_program_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/flasher/image_file_fixture.h"

namespace corvane::testing {
namespace {

// Program header type PT_LOAD of the ELF standard. The cases below expect only segments of this
// type to reach the image.
constexpr std::uint32_t kLoad = 1;
// A type from the processor-specific range. The first good case gives it real file bytes inside
// flash, so a reader that ignored the type would place them and lengthen the image.
constexpr std::uint32_t kArmExceptionIndex = 0x70000001;

// The fixture base supplies Open, Image and the parser. GoogleTest builds a new fixture for each
// test, so every test starts with an empty parser, while the cases looped over inside one test
// share it.
class ElfTest : public ImageFileFixture<ElfProgramParser> {
protected:
    ElfTest() : ImageFileFixture("firmware.elf") { }
};

// The vector table and code at the flash start; initialised data kept in
// flash at 0x08000100 and copied to RAM by the program; zero-filled RAM.
const ElfSegment kCodeSegment{kLoad, 0x08000000, 0x08000000, {0x00, 0x50, 0x00, 0x20, 0xC1, 0x00, 0x00, 0x08}, 8};
// Its run address is in RAM and its load address in flash, and the image must use the second.
// Memory size 0x10 exceeds the four file bytes; the other twelve are left out, so the image ends
// at 0x104, not 0x110.
const ElfSegment kData{kLoad, 0x20000000, 0x08000100, {0xDE, 0xAD, 0xBE, 0xEF}, 0x10};
// It has no file bytes, so its RAM address is accepted. The refused case "file bytes for RAM"
// shows that the same kind of address with bytes is an error.
const ElfSegment kZeroed{kLoad, 0x20000010, 0x20000010, {}, 0x100};

struct GoodElfCase {
    const char* name;
    ImageBytes file;
    ImageBytes image;
    std::uint32_t start = 0x08000000; // where the image's first byte goes
};

const ImageBytes kVectors{0x00, 0xC0, 0x00, 0x20, 0x09, 0x00, 0x00, 0x08};
const ImageBytes kCode{0x70, 0x47, 0x00, 0xBF, 0x11, 0x22, 0x33, 0x44};
const ImageBytes kInitialData{0xDE, 0xAD, 0xBE, 0xEF};

TEST_F(ElfTest, LoadableFileBytesArePlacedAtTheirPhysicalAddresses)
{
    // Image lengths follow from the highest loaded byte: 0x100 + 4 = 0x104 in the first case, 0x10
    // + 1 = 0x11 in the second. Were the unloaded segment at 0x08000200 placed, the first image
    // would grow to 0x202.
    const GoodElfCase cases[] = {
        {"code, data kept in flash, zero-filled RAM and an unloaded segment",
            ElfFile({kCodeSegment, kData, kZeroed, {kArmExceptionIndex, 0x08000200, 0x08000200, {0x11, 0x22}, 2}}),
            ExpectedImage(
                0x104, {{0x000, {0x00, 0x50, 0x00, 0x20, 0xC1, 0x00, 0x00, 0x08}}, {0x100, {0xDE, 0xAD, 0xBE, 0xEF}}})},
        {"segments out of address order",
            ElfFile({{kLoad, 0x08000010, 0x08000010, {0xAA}, 1}, {kLoad, 0x08000000, 0x08000000, {0xBB}, 1}}),
            ExpectedImage(0x11, {{0x00, {0xBB}}, {0x10, {0xAA}}})},
        // What the toolchain's object copier makes of the same file (-O binary):
        // the sections' bytes from the lowest load address on, not the headers
        // that share the first segment at the addresses below it.
        {"headers inside the first loadable segment (-z max-page-size=4)",
            ToolchainElfFile(0x08000000, kVectors, kCode, kInitialData),
            ExpectedImage(0x14, {{0x00, kVectors}, {0x08, kCode}, {0x10, kInitialData}})},
        {"the same linked above a resident boot loader", ToolchainElfFile(0x08004000, kVectors, kCode, kInitialData),
            ExpectedImage(0x14, {{0x00, kVectors}, {0x08, kCode}, {0x10, kInitialData}}), 0x08004000},
    };
    for (const GoodElfCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An ASSERT leaves the whole test on failure, so later cases do not run. The image and
        // start address are worth comparing only after a successful open.
        ASSERT_EQ(Open(c.file), ProgramParserOk) << parser.ContentError();
        EXPECT_EQ(Image(), c.image);
        EXPECT_EQ(parser.GetStartAddress(), c.start);
    }
}

struct RefusedElfCase {
    const char* name;
    ImageBytes file;
    std::string error;
};

// Takes the file by value, so each case damages its own copy and the shared good file stays intact
// for the next one.
ImageBytes Patched(ImageBytes file, std::size_t at, std::uint32_t value, int size)
{
    PutLittleEndian(file, at, value, size);
    return file;
}

// Meant for shortening: a length above the file's size would append zero bytes instead.
ImageBytes Cut(ImageBytes file, std::size_t length)
{
    file.resize(length);
    return file;
}

TEST_F(ElfTest, EveryRefusalNamesTheSegmentAndTheAddress)
{
    const ImageBytes good = ElfFile({kCodeSegment, kData}); // 52 + 2 * 32 + 8 + 4 = 128 bytes
    // The cases rely on this layout: the program headers end at 52 + 64 = 116, the code bytes fill
    // 116 to 123 and the data bytes 124 to 127. Cutting at 126 therefore leaves segment 1 two
    // bytes short.
    ASSERT_EQ(good.size(), 128u);
    // Section headers from 176 on, 40 bytes each; that of .text (section 2) at 256.
    const ImageBytes linked = ToolchainElfFile(0x08000000, kVectors, kCode, kInitialData);
    // Six headers of 40 bytes make 416 bytes in all. Section numbers count from 0, so section 2
    // starts at 176 + 2 * 40 = 256, and its size field lies 20 bytes further on.
    ASSERT_EQ(linked.size(), 176u + 6 * 40);
    // Patched offsets follow the ELF32 header: 28 and 32 hold the program and section header
    // offsets, 42 and 46 their entry sizes. Program headers moved to 100 would end at 164 of 128
    // bytes, and section headers moved to 200 would end at 440 of 416.
    const RefusedElfCase cases[] = {
        {"64-bit", ElfFile({kCodeSegment}, {.fileClass = 2}), "not a 32-bit little-endian ELF file"},
        {"big-endian", ElfFile({kCodeSegment}, {.dataOrder = 2}), "not a 32-bit little-endian ELF file"},
        {"object file", ElfFile({kCodeSegment}, {.type = 1}), "not an executable ELF file (type 1)"},
        {"another machine", ElfFile({kCodeSegment}, {.machine = 3}), "not an ELF file for ARM (machine 3)"},
        {"header cut short", Cut(good, 40), "not an ELF file, or one cut short in its header"},
        {"no program headers", ElfFile({}), "the ELF file has no program headers"},
        {"program header size", Patched(good, 42, 40, 2), "malformed ELF file: program header size 40, not 32"},
        {"program headers beyond the end", Patched(good, 28, 100, 4),
            "malformed ELF file: its program headers lie beyond the end of the file"},
        {"segment bytes beyond the end", Cut(good, 126),
            "segment 1, address 0x08000100: malformed ELF file: the segment's file bytes (offset 124, length 4) lie "
            "beyond the end of the file (126 bytes)"},
        {"file bytes for RAM", ElfFile({kCodeSegment, {kLoad, 0x20000000, 0x20000000, {1, 2}, 2}}),
            "segment 1, address 0x20000000: outside any chip's flash (0x08000000 to 0x081FFFFF)"},
        {"overlap", ElfFile({kCodeSegment, {kLoad, 0x08000004, 0x08000004, {1, 2, 3, 4}, 4}}),
            "segment 1, address 0x08000004: overlaps segment 0"},
        {"nothing but zero-filled RAM", ElfFile({kZeroed}), "the file holds no bytes to write"},
        {"section header size", Patched(linked, 46, 32, 2), "malformed ELF file: section header size 32, not 40"},
        {"section headers beyond the end", Patched(linked, 32, 200, 4),
            "malformed ELF file: its section headers lie beyond the end of the file"},
        {"section bytes beyond the end", Patched(linked, 256 + 20, 0x1000, 4),
            "malformed ELF file: the bytes of section 2 (offset 124, length 4096) lie beyond the end of the file "
            "(416 bytes)"},
    };
    for (const RefusedElfCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Open(c.file), ProgramParserInvalidFile);
        // The whole text is compared, so a change of wording in the parser has to be made here
        // too.
        EXPECT_EQ(parser.ContentError(), c.error);
        EXPECT_EQ(parser.GetSize(), 0u);
    }
}

} // namespace
} // namespace corvane::testing
