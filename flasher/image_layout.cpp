/*
 * Turns the image's regions into word-aligned spans once, in the constructor, and answers from
 * those spans afterwards. PageRuns maps them to pages to erase, and CopyBytes supplies the bytes
 * to write, reading through a pointer into the image, which the layout does not own.
 */
#include "flasher/image_layout.h"

#include <algorithm>

namespace corvane {

namespace {

// Write Memory takes word-aligned addresses and pads its data to whole words.
constexpr std::uint32_t kWordSize = 4;

// Rounds up to a word: 0x08000005 gives 0x08000008. 64 bits keep the addition from wrapping at the
// top of the address range.
std::uint64_t WordCeil(std::uint64_t address)
{
    return (address + kWordSize - 1) / kWordSize * kWordSize;
}

} // namespace

namespace {

// With nullptr the constructor sets size to 0, and CopyBytes then gives 0xFF throughout.
const std::uint8_t* DataOf(const ProgramParser& image)
{
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    return image.GetData(data, size) ? data : nullptr;
}

} // namespace

ImageLayout::ImageLayout(const ProgramParser& image)
    : ImageLayout(image.GetStartAddress(), DataOf(image), image.GetSize(), image.GetRegions())
{
}

ImageLayout::ImageLayout(
    std::uint32_t start, const std::uint8_t* data, std::uint32_t size, const std::vector<ImageRegion>& regions)
    : data(data), size(data != nullptr ? size : 0), start(start)
{
    for (const ImageRegion& region : regions) {
        const std::uint32_t aligned = region.address / kWordSize * kWordSize;
        // A span whose padded last word reaches this one's first takes it in:
        // no word is written twice.
        if (!spans.empty() && WordCeil(spans.back().End()) >= aligned) {
            // 5 bytes at 0x08000000 and 4 at 0x08000006 share the word at 0x08000004, so they
            // become one span of 10 bytes.
            spans.back().length = static_cast<std::uint32_t>(region.End() - spans.back().address);
        } else {
            spans.push_back({aligned, static_cast<std::uint32_t>(region.End() - aligned)});
        }
    }
    for (const ImageRegion& span : spans) {
        totalBytes += span.length;
    }
}

std::vector<PageRun> ImageLayout::PageRuns(const Stm32Device& device) const
{
    std::vector<PageRun> runs;
    for (const ImageRegion& span : spans) {
        const std::uint32_t first = device.AddressToPageFloor(span.address);
        const std::uint32_t end = device.AddressToPageCeil(static_cast<std::uint32_t>(span.End()));
        // Joins spans that share a page and spans on neighbouring pages: a run of pages 2 and 3
        // takes in a span that starts in page 3 or in page 4.
        if (!runs.empty() && runs.back().firstPage + runs.back().pageCount >= first) {
            runs.back().pageCount = std::max(runs.back().pageCount, end - runs.back().firstPage);
        } else {
            runs.push_back({first, end - first});
        }
    }
    return runs;
}

void ImageLayout::CopyBytes(std::uint32_t address, std::uint32_t length, std::uint8_t* out) const
{
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint64_t at = std::uint64_t{address} + i;
        // at >= start is tested first, because the unsigned subtraction would wrap for an address
        // below the image.
        out[i] = at >= start && at - start < size ? data[at - start] : std::uint8_t{0xFF};
    }
}

} // namespace corvane
