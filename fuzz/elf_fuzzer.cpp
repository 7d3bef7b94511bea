// ELF files into the ELF image reader.
#include "flasher/elf_program_parser.h"
#include "fuzz/image_file_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    corvane::fuzz::QuietTrace();
    corvane::ElfProgramParser parser;
    corvane::fuzz::CheckImage(parser, corvane::fuzz::InputFile(data, size), true);
    return 0;
}
