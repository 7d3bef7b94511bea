// What every image format's fuzz target does with its input: the bytes
// become a file (in memory, no disk), the format's reader opens it, and an
// image it accepts is read out block by block and placed against each chip.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "flasher/addressed_program_parser.h"
#include "flasher/program_parser.h"
#include "flasher/stm32_device.h"
#include "fuzz/fuzz_check.h"

namespace corvane::fuzz {

// One memory file for the process, rewritten with each input; its path
// opens it anew as a file on disk would be.
class MemoryFile {
public:
    MemoryFile() : fd(::memfd_create("corvane-fuzz-image", 0)) { Require(fd >= 0, "a memory file can be made"); }

    const std::string& Write(const std::uint8_t* data, std::size_t size)
    {
        Require(::ftruncate(fd, 0) == 0 && ::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size),
            "the input goes into the memory file");
        return path;
    }

private:
    int fd;
    std::string path = "/proc/self/fd/" + std::to_string(fd);
};

inline const std::string& InputFile(const std::uint8_t* data, std::size_t size)
{
    static MemoryFile file;
    return file.Write(data, size);
}

// Opens the file with the parser and checks what it gives: a refusal says
// why; an image is handed out whole, block by block, again after a rewind,
// and either fits a chip or is refused with a reason.
inline void CheckImage(ProgramParser& parser, const std::string& path, bool addressed)
{
    int errorNumber = 0;
    const ProgramParserResult result = parser.Open(path, errorNumber);
    if (result != ProgramParserOk) {
        Require(!parser.ContentError().empty() || errorNumber != 0, "a refused file says why");
        Require(parser.GetSize() == 0, "a refused file leaves no image");
        return;
    }
    Require(parser.ContentError().empty(), "an accepted file has no content error");
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    Require(parser.GetData(data, size) && size == parser.GetSize(), "an accepted file has its image");
    if (addressed) {
        Require(size > 0 && size <= kLargestFlashEnd - kImageFlashStart, "a placed image lies in the flash");
    }
    // The regions run in address order, apart, from the image's first byte to its last.
    const std::vector<ImageRegion>& regions = parser.GetRegions();
    Require(regions.empty() == (size == 0), "an image with bytes has regions");
    std::uint64_t end = parser.GetStartAddress();
    for (const ImageRegion& region : regions) {
        Require(region.length > 0 && (region.address > end || (region.address == end && &region == &regions[0])),
            "regions are in address order and apart");
        end = region.End();
    }
    Require(regions.empty()
            || (regions.front().address == parser.GetStartAddress()
                && end == std::uint64_t{parser.GetStartAddress()} + size),
        "the regions span the image");
    for (int pass = 0; pass < 2; ++pass) {
        Require(parser.Rewind(), "an image rewinds");
        std::vector<std::uint8_t> out;
        std::uint8_t block[256];
        std::uint32_t count = 0;
        while (parser.Read(block, sizeof block, count) == ProgramParserOk) {
            Require(count > 0 && count <= sizeof block, "a block has bytes");
            out.insert(out.end(), block, block + count);
        }
        Require(out.size() == size && std::equal(out.begin(), out.end(), data), "the blocks make up the image");
    }
    for (const Stm32Device& device : kStm32Devices) {
        std::string refusal;
        if (!parser.FitsDevice(device, refusal)) {
            Require(!refusal.empty(), "an image refused for a chip says why");
        } else if (addressed) {
            Require(size <= device.flashEnd - device.flashStart, "an image that fits a chip fits its flash");
        }
    }
}

} // namespace corvane::fuzz
