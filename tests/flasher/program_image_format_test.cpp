// The reader a file needs, told by its first bytes.
#include "flasher/program_image_format.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

#include "flasher/elf_program_parser.h"
#include "flasher/intel_hex_program_parser.h"
#include "flasher/srecord_program_parser.h"
#include "tests/common/image_files.h"
#include "tests/flasher/bootloader_fixture.h"

namespace corvane::testing {
namespace {

// The head is a std::string with its own length, since a head may contain zero bytes that would
// end a plain C string.
struct DetectCase {
    const char* name;
    std::string head;
    ProgramImageFormat format;
};

TEST(ProgramImageFormatTest, TheFirstBytesChooseTheFormat)
{
    using F = ProgramImageFormat;
    // The literals are split after \x7F because a hex escape takes in every hex digit that
    // follows, and the E of ELF is one. The vector table starts with a zero byte, so its length of
    // 8 is given explicitly. Blank characters and a byte-order mark are skipped before the first
    // character is judged, and an S counts only with a digit after it.
    const DetectCase cases[] = {
        {"ELF magic",
            std::string("\x7F"
                        "ELF\x01\x01\x01",
                7),
            F::Elf},
        {"ELF magic alone",
            "\x7F"
            "ELF",
            F::Elf},
        {"almost the ELF magic",
            "\x7F"
            "ELG",
            F::Binary},
        {"Intel HEX record", ":020000040800F2\n", F::IntelHex},
        {"blank lines first", "\r\n \t\n:00000001FF", F::IntelHex},
        {"byte-order mark first", "\xEF\xBB\xBFS00A0000", F::SRecord},
        {"S-record", "S30908000000005000207E", F::SRecord},
        {"S9", "S9", F::SRecord},
        {"S and no digit", "SX0908", F::Binary},
        {"S at the very end", "S", F::Binary},
        {"vector table", std::string("\x00\x50\x00\x20\xC1\x01\x00\x08", 8), F::Binary},
        {"empty", "", F::Binary},
    };
    for (const DetectCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            DetectProgramImageFormat(reinterpret_cast<const std::uint8_t*>(c.head.data()), c.head.size()), c.format);
    }
}

TEST(ProgramImageFormatTest, EachFormatHasItsReader)
{
    // Holds pointers to the type_info objects because these cannot be copied.
    const std::pair<ProgramImageFormat, const std::type_info*> cases[] = {
        {ProgramImageFormat::Binary, &typeid(BinaryProgramParser)},
        {ProgramImageFormat::IntelHex, &typeid(IntelHexProgramParser)},
        {ProgramImageFormat::SRecord, &typeid(SRecordProgramParser)},
        {ProgramImageFormat::Elf, &typeid(ElfProgramParser)},
    };
    for (const auto& [format, type] : cases) {
        const std::unique_ptr<ProgramParser> parser = CreateProgramParser(format);
        // For a reference to a polymorphic class, typeid gives the type of the object itself, so
        // the comparison sees the reader that was created, not the base class. The dereference
        // needs a non-null result for each format listed.
        const ProgramParser& reader = *parser;
        EXPECT_EQ(typeid(reader), *type) << ProgramImageFormatName(format);
    }
}

// The file's contents decide, not its name; a file that cannot be read is
// left to the binary reader, which says why.
TEST(ProgramImageFormatTest, FilesAreToldByTheirContents)
{
    TemporaryRuntimeDirectory directory;
    const std::string hexNamedBin = directory.Path() + "/firmware.bin";
    // The colon is byte 4096, the last one examined, so a detector that read even one byte less
    // would answer Binary.
    WriteFileBytes(hexNamedBin, std::string(4095, '\n') + ":00000001FF\n");
    EXPECT_EQ(DetectProgramImageFileFormat(hexNamedBin), ProgramImageFormat::IntelHex);
    const std::string binaryNamedHex = directory.Path() + "/firmware.hex";
    // These bytes begin no known text or ELF format, so the .hex name has to be ignored for the
    // answer to be Binary.
    WriteFileBytes(binaryNamedHex, ImageBytes{0x00, 0x50, 0x00, 0x20});
    EXPECT_EQ(DetectProgramImageFileFormat(binaryNamedHex), ProgramImageFormat::Binary);
    EXPECT_EQ(DetectProgramImageFileFormat(directory.Path() + "/missing.hex"), ProgramImageFormat::Binary);
    // Nothing past the first 4096 bytes is looked at.
    WriteFileBytes(hexNamedBin, std::string(4096, '\n') + ":00000001FF\n");
    // One more line end pushes the colon to byte 4097. The examined part is then blank throughout,
    // which counts as Binary.
    EXPECT_EQ(DetectProgramImageFileFormat(hexNamedBin), ProgramImageFormat::Binary);
}

} // namespace
} // namespace corvane::testing
