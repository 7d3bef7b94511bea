// Any file offered as a program image: its format told by its contents, the
// chosen reader, and the binary reader that takes every file as it is.
#include <algorithm>

#include "flasher/program_image_format.h"
#include "fuzz/image_file_check.h"

using namespace corvane;
using corvane::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::QuietTrace();
    const std::string& path = fuzz::InputFile(data, size);
    // The reader is chosen as the session chooses it, from the file.
    const ProgramImageFormat format = DetectProgramImageFileFormat(path);
    Require(format == DetectProgramImageFormat(data, std::min<std::size_t>(size, 4096)),
        "a file's format is told by its first bytes");
    fuzz::CheckImage(*CreateProgramParser(format), path, format != ProgramImageFormat::Binary);

    BinaryProgramParser binary;
    int errorNumber = 0;
    Require(binary.Open(path, errorNumber) == ProgramParserOk, "any file is a binary image");
    const std::uint8_t* image = nullptr;
    std::uint32_t imageSize = 0;
    Require(binary.GetData(image, imageSize) && imageSize == size && std::equal(data, data + size, image),
        "a binary image is the file as it is");
    fuzz::CheckImage(binary, path, false);
    return 0;
}
