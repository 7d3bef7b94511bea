// A range of the chip's memory as an image file: raw binary, Intel HEX or
// Motorola S-record, the format chosen by the file name's extension. The
// text formats carry every byte at its address, so the file reads back as
// the same image.
#pragma once

#include <cstdint>
#include <string>

#include "flasher/program_image_format.h"

namespace corvane {

// Intel HEX for .hex and .ihx, S-record for .srec, .s19, .s28, .s37 and .mot,
// ELF for .elf (which is not written), binary for any other name (case is
// not significant).
ProgramImageFormat ProgramImageFormatOfName(const std::string& path);

// The file's contents for length bytes from address on. ELF gives the binary.
std::string ProgramImageFileContents(
    ProgramImageFormat format, std::uint32_t address, const std::uint8_t* bytes, std::uint32_t length);

// Intel HEX: data records of 16 bytes that never cross a 64 KiB boundary,
// an extended linear address record before each 64 KiB the data reaches
// beyond the first, and the end-of-file record.
std::string IntelHexText(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t length);
// S-record: an empty S0 header, data records of 16 bytes with the shortest
// address that holds the highest address (S1, S2 or S3), the record count
// (S5, or S6 beyond 65535 records) and the matching termination record
// (S9, S8 or S7) with start address 0.
std::string SRecordText(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t length);

} // namespace corvane
