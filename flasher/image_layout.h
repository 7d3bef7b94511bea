// How a program image lies on the chip: the spans of flash that are written
// and read back (the image's regions, each start moved down to the word
// boundary Write Memory needs, spans that would share a word joined), and
// the runs of pages they touch, which alone are erased. The pages and the
// bytes the image does not cover are left as they were.
#pragma once

#include <cstdint>
#include <vector>

#include "flasher/program_parser.h"
#include "flasher/stm32_device.h"

namespace corvane {

// pageCount pages from firstPage on (numbered from the flash start).
struct PageRun {
    std::uint32_t firstPage;
    std::uint32_t pageCount;
};

class ImageLayout {
public:
    // The image must stay loaded, unchanged, while the layout is used.
    explicit ImageLayout(const ProgramParser& image);
    // size bytes of an image placed from start on, of which the regions
    // (in address order, apart from each other, within the image) are given.
    ImageLayout(
        std::uint32_t start, const std::uint8_t* data, std::uint32_t size, const std::vector<ImageRegion>& regions);

    // In address order, apart from each other and word-aligned at the start.
    const std::vector<ImageRegion>& Spans() const { return spans; }
    // The bytes of all spans together.
    std::uint32_t TotalBytes() const { return totalBytes; }
    // The pages the spans touch, a partly covered page included, as runs of
    // consecutive pages in address order. The spans must lie in the flash.
    std::vector<PageRun> PageRuns(const Stm32Device& device) const;
    // length bytes as they are written from address on: the image's bytes,
    // 0xFF outside them.
    void CopyBytes(std::uint32_t address, std::uint32_t length, std::uint8_t* out) const;

private:
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t start = 0;
    std::vector<ImageRegion> spans;
    std::uint32_t totalBytes = 0;
};

} // namespace corvane
