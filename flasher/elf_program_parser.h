// ELF images (32-bit little-endian ARM executables): the file bytes of each
// loadable segment, placed at the segment's physical (load) address. The
// bytes a segment has only in memory (its zero-filled tail) are not written.
// Segments are named by their index in the program header table.
#pragma once

#include <cstdint>

#include "flasher/addressed_program_parser.h"

namespace corvane {

class ElfProgramParser : public AddressedProgramParser {
public:
    ElfProgramParser() : AddressedProgramParser("segment") { }

protected:
    bool Parse(const std::uint8_t* bytes, std::uint32_t length) override;

private:
    bool CheckHeader(const std::uint8_t* bytes, std::uint32_t length);
    bool TakeSegment(std::uint32_t index, const std::uint8_t* header, const std::uint8_t* bytes, std::uint32_t length);
};

} // namespace corvane
