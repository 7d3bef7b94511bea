/*
 * Checks an ELF file's header, collects the sections that have bytes to load, then goes through
 * the program headers and places those sections at load addresses. Parse sets the order:
 * CheckHeader comes first because it proves the file long enough for the header fields read after
 * it, and ReadSections comes before TakeSegment, which picks its bytes from the sections list.
 * Each offset and length taken from the file is checked against the file's length before the bytes
 * behind it are used.
 */
#include "flasher/elf_program_parser.h"

#include "flasher/elf32_layout.h"

#include <cstddef>
#include <cstring>

namespace corvane {

namespace {

// Fields are read byte by byte, little-endian, whatever the host's order.
std::uint32_t Half(const std::uint8_t* at)
{
    return at[0] | at[1] << 8;
}

std::uint32_t Word(const std::uint8_t* at)
{
    // The top byte is made unsigned before the shift: 0x80 or more moved up by 24 would not fit a
    // signed int.
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// Where the fields read lie in the file header and in a program header.
constexpr std::size_t kFileType = offsetof(Elf32_Ehdr, e_type);
constexpr std::size_t kMachine = offsetof(Elf32_Ehdr, e_machine);
constexpr std::size_t kTableOffset = offsetof(Elf32_Ehdr, e_phoff);
constexpr std::size_t kEntrySize = offsetof(Elf32_Ehdr, e_phentsize);
constexpr std::size_t kEntryCount = offsetof(Elf32_Ehdr, e_phnum);
constexpr std::size_t kSegmentType = offsetof(Elf32_Phdr, p_type);
constexpr std::size_t kSegmentOffset = offsetof(Elf32_Phdr, p_offset);
constexpr std::size_t kPhysicalAddress = offsetof(Elf32_Phdr, p_paddr);
constexpr std::size_t kFileSize = offsetof(Elf32_Phdr, p_filesz);
constexpr std::size_t kSectionTableOffset = offsetof(Elf32_Ehdr, e_shoff);
constexpr std::size_t kSectionEntrySize = offsetof(Elf32_Ehdr, e_shentsize);
constexpr std::size_t kSectionCount = offsetof(Elf32_Ehdr, e_shnum);
constexpr std::size_t kSectionType = offsetof(Elf32_Shdr, sh_type);
constexpr std::size_t kSectionFlags = offsetof(Elf32_Shdr, sh_flags);
constexpr std::size_t kSectionOffset = offsetof(Elf32_Shdr, sh_offset);
constexpr std::size_t kSectionSize = offsetof(Elf32_Shdr, sh_size);
constexpr Elf32_Word kNullSection = 0;

} // namespace

bool ElfProgramParser::Parse(const std::uint8_t* bytes, std::uint32_t length)
{
    if (!CheckHeader(bytes, length)) {
        return false;
    }
    const std::uint32_t tableOffset = Word(bytes + kTableOffset);
    const std::uint32_t entrySize = Half(bytes + kEntrySize);
    const std::uint32_t count = Half(bytes + kEntryCount);
    if (count == 0) {
        return Refuse("the ELF file has no program headers");
    }
    if (entrySize != sizeof(Elf32_Phdr)) {
        return Refuse("malformed ELF file: program header size " + std::to_string(entrySize) + ", not "
            + std::to_string(sizeof(Elf32_Phdr)));
    }
    // Summed in 64 bits, so that an offset near 0xFFFFFFFF cannot wrap to a small end. Once this
    // holds, each header address formed in the loop below lies within the file.
    if (std::uint64_t{tableOffset} + std::uint64_t{count} * entrySize > length) {
        return Refuse("malformed ELF file: its program headers lie beyond the end of the file");
    }
    if (!ReadSections(bytes, length)) {
        return false;
    }
    for (std::uint32_t index = 0; index < count; ++index) {
        if (!TakeSegment(index, bytes + tableOffset + index * entrySize, bytes, length)) {
            return false;
        }
    }
    return true;
}

bool ElfProgramParser::CheckHeader(const std::uint8_t* bytes, std::uint32_t length)
{
    // The length is tested first, so memcmp never reads past a file shorter than the header.
    if (length < sizeof(Elf32_Ehdr) || std::memcmp(bytes, ELFMAG, SELFMAG) != 0) {
        return Refuse("not an ELF file, or one cut short in its header");
    }
    if (bytes[EI_CLASS] != ELFCLASS32 || bytes[EI_DATA] != ELFDATA2LSB) {
        return Refuse("not a 32-bit little-endian ELF file");
    }
    const std::uint32_t type = Half(bytes + kFileType);
    if (type != ET_EXEC) {
        return Refuse("not an executable ELF file (type " + std::to_string(type) + ")");
    }
    const std::uint32_t machine = Half(bytes + kMachine);
    if (machine != EM_ARM) {
        return Refuse("not an ELF file for ARM (machine " + std::to_string(machine) + ")");
    }
    return true;
}

bool ElfProgramParser::ReadSections(const std::uint8_t* bytes, std::uint32_t length)
{
    // The list is a member and would otherwise still hold the sections of a file opened earlier.
    sections.clear();
    const std::uint32_t tableOffset = Word(bytes + kSectionTableOffset);
    const std::uint32_t count = Half(bytes + kSectionCount);
    if (tableOffset == 0 || count == 0) {
        return true; // no section headers: the segments are taken whole
    }
    const std::uint32_t entrySize = Half(bytes + kSectionEntrySize);
    if (entrySize != sizeof(Elf32_Shdr)) {
        return Refuse("malformed ELF file: section header size " + std::to_string(entrySize) + ", not "
            + std::to_string(sizeof(Elf32_Shdr)));
    }
    if (std::uint64_t{tableOffset} + std::uint64_t{count} * entrySize > length) {
        return Refuse("malformed ELF file: its section headers lie beyond the end of the file");
    }
    for (std::uint32_t index = 0; index < count; ++index) {
        const std::uint8_t* header = bytes + tableOffset + index * entrySize;
        const std::uint32_t type = Word(header + kSectionType);
        const std::uint32_t size = Word(header + kSectionSize);
        // These are skipped before the range check below: a section with no bytes in the file may
        // give an offset and size that reach past its end without being malformed.
        if (type == kNullSection || type == SHT_NOBITS || (Word(header + kSectionFlags) & SHF_ALLOC) == 0
            || size == 0) {
            continue;
        }
        const std::uint32_t offset = Word(header + kSectionOffset);
        if (std::uint64_t{offset} + size > length) {
            return Refuse("malformed ELF file: the bytes of section " + std::to_string(index) + " (offset "
                + std::to_string(offset) + ", length " + std::to_string(size) + ") lie beyond the end of the file ("
                + std::to_string(length) + " bytes)");
        }
        sections.push_back({offset, size, false});
    }
    return true;
}

bool ElfProgramParser::TakeSegment(
    std::uint32_t index, const std::uint8_t* header, const std::uint8_t* bytes, std::uint32_t length)
{
    const std::uint32_t fileSize = Word(header + kFileSize);
    // Not an error: a segment of another type, or one that has only zero-filled memory, adds no
    // piece.
    if (Word(header + kSegmentType) != PT_LOAD || fileSize == 0) {
        return true;
    }
    const std::uint32_t offset = Word(header + kSegmentOffset);
    // The physical address is where the bytes are stored. Initialised data that runs in RAM has a
    // virtual address there, but its physical address is in flash.
    const std::uint32_t address = Word(header + kPhysicalAddress);
    if (std::uint64_t{offset} + fileSize > length) {
        return Refuse(index, address,
            "malformed ELF file: the segment's file bytes (offset " + std::to_string(offset) + ", length "
                + std::to_string(fileSize) + ") lie beyond the end of the file (" + std::to_string(length) + " bytes)");
    }
    // Also the case when there is a section table but none of its sections is allocated with
    // contents.
    if (sections.empty()) {
        return AddPiece(index, address, bytes + offset, fileSize);
    }
    // A section's load address is its segment's plus its offset in the segment.
    for (Section& section : sections) {
        // The section must lie whole within the segment's file bytes. With a segment at offset
        // 0x1000 loaded to 0x08000000, a section at offset 0x1100 goes to 0x08000100.
        const bool inside = section.offset >= offset
            && std::uint64_t{section.offset} + section.size <= std::uint64_t{offset} + fileSize;
        // A section goes to the first loadable segment in table order that holds it; a later
        // segment over the same file bytes does not place it again.
        if (inside && !section.taken) {
            section.taken = true;
            if (!AddPiece(index, address + (section.offset - offset), bytes + section.offset, section.size)) {
                return false;
            }
        }
    }
    // A section that no loadable segment holds stays untaken and gives no piece.
    return true;
}

} // namespace corvane
