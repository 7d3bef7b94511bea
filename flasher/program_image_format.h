// Which reader a program image file needs, told by its contents, and the
// reader for each format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "flasher/program_parser.h"

namespace corvane {

enum class ProgramImageFormat { Binary, IntelHex, SRecord, Elf };

// The ELF magic, an Intel HEX record (':') or an S-record ('S' and a digit)
// at the start; anything else is a binary image. Blanks, line ends and a
// UTF-8 byte-order mark before a text record are passed over. (A binary
// image starts with its word-aligned initial stack pointer, so its first
// byte is never ':' or 'S'; one taken for text all the same is refused by
// the text reader, never written.)
ProgramImageFormat DetectProgramImageFormat(const std::uint8_t* head, std::size_t length);
// The same for the first bytes of a file; binary when the file cannot be
// read, so that the binary reader reports why.
ProgramImageFormat DetectProgramImageFileFormat(const std::string& path);

const char* ProgramImageFormatName(ProgramImageFormat format);
std::unique_ptr<ProgramParser> CreateProgramParser(ProgramImageFormat format);

} // namespace corvane
