/*
 * Tells an image's format from its first bytes, and turns a format into a display name or a new
 * parser. The file variant reads only the head and hands it to the buffer variant, which tests for
 * ELF first and for text records after skipping what may stand before them. Both switches at the
 * end treat a value without a case of its own as binary, so a new format needs a case in each.
 */
#include "flasher/program_image_format.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "flasher/elf_program_parser.h"
#include "flasher/intel_hex_program_parser.h"
#include "flasher/srecord_program_parser.h"
#include "support/file_path.h"

namespace corvane {

namespace {

// Enough of the file to see past any blank lines before the first record.
constexpr std::size_t kHeadLength = 4096;
constexpr std::uint8_t kElfMagic[] = {0x7F, 'E', 'L', 'F'};
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(std::uint8_t byte)
{
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

} // namespace

ProgramImageFormat DetectProgramImageFormat(const std::uint8_t* head, std::size_t length)
{
    // The length test comes first so that memcmp never reads past a head shorter than the magic.
    if (length >= sizeof kElfMagic && std::memcmp(head, kElfMagic, sizeof kElfMagic) == 0) {
        return ProgramImageFormat::Elf;
    }
    std::size_t at = 0;
    if (std::string_view(reinterpret_cast<const char*>(head), length).starts_with(kByteOrderMark)) {
        at = kByteOrderMark.size();
    }
    // For EF BB BF, CR, LF, ':' the scan starts at 3 and stops at 5, on the colon.
    while (at < length && IsBlank(head[at])) {
        ++at;
    }
    if (at < length && head[at] == ':') {
        return ProgramImageFormat::IntelHex;
    }
    // Two bytes are needed, so a lone 'S' at the end of the head counts as binary. S4 passes here
    // and is refused later by SRecordProgramParser.
    if (at + 1 < length && head[at] == 'S' && head[at + 1] >= '0' && head[at + 1] <= '9') {
        return ProgramImageFormat::SRecord;
    }
    return ProgramImageFormat::Binary;
}

ProgramImageFormat DetectProgramImageFileFormat(const std::string& path)
{
    std::FILE* file = OpenFile(PathFromUtf8(path), "rb");
    if (file == nullptr) {
        return ProgramImageFormat::Binary;
    }
    std::uint8_t head[kHeadLength];
    // A file shorter than the buffer just gives a smaller length; an empty one gives 0 and so
    // Binary.
    const std::size_t length = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return DetectProgramImageFormat(head, length);
}

const char* ProgramImageFormatName(ProgramImageFormat format)
{
    switch (format) {
    case ProgramImageFormat::IntelHex:
        return "Intel HEX";
    case ProgramImageFormat::SRecord:
        return "S-record";
    case ProgramImageFormat::Elf:
        return "ELF";
    default:
        return "binary";
    }
}

std::unique_ptr<ProgramParser> CreateProgramParser(ProgramImageFormat format)
{
    switch (format) {
    case ProgramImageFormat::IntelHex:
        return std::make_unique<IntelHexProgramParser>();
    case ProgramImageFormat::SRecord:
        return std::make_unique<SRecordProgramParser>();
    case ProgramImageFormat::Elf:
        return std::make_unique<ElfProgramParser>();
    default:
        return std::make_unique<BinaryProgramParser>();
    }
}

} // namespace corvane
