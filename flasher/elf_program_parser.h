// ELF images (32-bit little-endian ARM executables): the bytes the program
// really loads, placed at their physical (load) addresses. Those are the
// allocated sections with contents, each at its segment's load address plus
// its offset within the segment: a segment's other file bytes (the ELF and
// program headers that a linker may lay into the first segment) are left
// out, as a binary made from the file with the toolchain's object copier
// leaves them out. A file without section headers gives its loadable
// segments' file bytes whole. The bytes a segment has only in memory (its
// zero-filled tail) are not written. Pieces are named by the index of their
// segment in the program header table.
#pragma once

#include <cstdint>
#include <vector>

#include "flasher/addressed_program_parser.h"

namespace corvane {

class ElfProgramParser : public AddressedProgramParser {
public:
    ElfProgramParser() : AddressedProgramParser("segment") { }

protected:
    bool Parse(const std::uint8_t* bytes, std::uint32_t length) override;

private:
    // An allocated section with bytes in the file.
    struct Section {
        std::uint32_t offset;
        std::uint32_t size;
        bool taken;
    };

    bool CheckHeader(const std::uint8_t* bytes, std::uint32_t length);
    // Collects the sections with contents; false (refused) for a malformed table.
    bool ReadSections(const std::uint8_t* bytes, std::uint32_t length);
    bool TakeSegment(std::uint32_t index, const std::uint8_t* header, const std::uint8_t* bytes, std::uint32_t length);

    std::vector<Section> sections;
};

} // namespace corvane
