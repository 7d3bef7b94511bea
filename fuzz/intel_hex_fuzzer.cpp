// Intel HEX files into the Intel HEX image reader.
#include "flasher/intel_hex_program_parser.h"
#include "fuzz/image_file_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    corvane::fuzz::QuietTrace();
    corvane::IntelHexProgramParser parser;
    corvane::fuzz::CheckImage(parser, corvane::fuzz::InputFile(data, size), true);
    return 0;
}
