// Which flash an image touches: the spans written (word-aligned starts,
// spans that would share a word joined) and the pages erased, on chips with
// equal pages and with sectors of unequal sizes.
#include "flasher/image_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

// Regions must be listed in ascending order, because the test takes the image's start from the
// first and its end from the last.
struct LayoutCase {
    const char* name;
    std::uint16_t chip;
    std::vector<ImageRegion> regions;
    std::vector<ImageRegion> spans;
    std::vector<PageRun> runs;
};

// Turning both sides into text lets a failed comparison show the addresses. The longest item takes
// 23 characters and a terminator, which fits the buffer of 40.
std::string Text(const std::vector<ImageRegion>& spans)
{
    std::string text;
    for (const ImageRegion& span : spans) {
        char item[40];
        std::snprintf(
            item, sizeof item, "[%08X +%u] ", static_cast<unsigned>(span.address), static_cast<unsigned>(span.length));
        text += item;
    }
    return text;
}

std::string Text(const std::vector<PageRun>& runs)
{
    std::string text;
    for (const PageRun& run : runs) {
        text += "[page " + std::to_string(run.firstPage) + " x" + std::to_string(run.pageCount) + "] ";
    }
    return text;
}

// 0x435: 2048-byte pages from 0x08000000. 0x413: sectors of 16, 16, 16, 16,
// 64 and then 128 KiB.
TEST(ImageLayoutTest, OnlyThePagesThatHoldTheImagesBytesAreErased)
{
    // A start moves down to its word but the end is not rounded: 0x08004002 + 5 becomes 0x08004000
    // + 7. In 2048-byte pages, offset 0x4000 is page 8. On 0x413, 0x0800C000 + 0x5000 ends at
    // 0x08011000, so it touches sector 3 and the 64 KiB sector 4, giving {3, 2}.
    const LayoutCase cases[] = {
        {"raw binary from the flash start", 0x435, {{0x08000000, 1000}}, {{0x08000000, 1000}}, {{0, 1}}},
        {"above a resident boot loader", 0x435, {{0x08004000, 0x1000}}, {{0x08004000, 0x1000}}, {{8, 2}}},
        {"unaligned start moves to its word", 0x435, {{0x08004002, 5}}, {{0x08004000, 7}}, {{8, 1}}},
        {"regions sharing a word are joined", 0x435, {{0x08004000, 3}, {0x08004005, 2}}, {{0x08004000, 7}}, {{8, 1}}},
        {"regions a word apart stay apart", 0x435, {{0x08004000, 4}, {0x08004008, 4}},
            {{0x08004000, 4}, {0x08004008, 4}}, {{8, 1}}},
        {"distant regions erase apart", 0x435, {{0x08000800, 16}, {0x08003000, 16}},
            {{0x08000800, 16}, {0x08003000, 16}}, {{1, 1}, {6, 1}}},
        {"neighbouring pages erase together", 0x435, {{0x08000000, 16}, {0x08000800, 16}},
            {{0x08000000, 16}, {0x08000800, 16}}, {{0, 2}}},
        {"across a page boundary", 0x435, {{0x080007F0, 0x20}}, {{0x080007F0, 0x20}}, {{0, 2}}},
        {"up to the flash end", 0x435, {{0x0803FFF0, 0x10}}, {{0x0803FFF0, 0x10}}, {{127, 1}}},
        {"sectors of unequal sizes", 0x413, {{0x08004000, 16}, {0x0800C000, 0x5000}, {0x08040000, 4}},
            {{0x08004000, 16}, {0x0800C000, 0x5000}, {0x08040000, 4}}, {{1, 1}, {3, 2}, {6, 1}}},
        {"nothing to write", 0x435, {}, {}, {}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty list has no front or back to ask, so it gets the flash start and size 0.
        const std::uint32_t start = c.regions.empty() ? 0x08000000 : c.regions.front().address;
        const std::uint32_t size = c.regions.empty() ? 0 : static_cast<std::uint32_t>(c.regions.back().End() - start);
        // The buffer covers the gaps between regions as well. Its value does not matter here, as
        // only addresses and lengths are compared.
        const std::vector<std::uint8_t> bytes(size, 0x5A);
        const ImageLayout layout(start, bytes.data(), size, c.regions);
        EXPECT_EQ(Text(layout.Spans()), Text(c.spans));
        // The result is dereferenced without a check, so a new case must use a chip number that
        // FindDevice knows.
        EXPECT_EQ(Text(layout.PageRuns(*FindDevice(c.chip))), Text(c.runs));
        std::uint32_t total = 0;
        // The total is summed over the spans, not the regions, so bytes added by aligning a start
        // count: 7, not 5, for the unaligned case.
        for (const ImageRegion& span : c.spans) {
            total += span.length;
        }
        EXPECT_EQ(layout.TotalBytes(), total);
    }
}

TEST(ImageLayoutTest, BytesOutsideTheImageAreErasedBytes)
{
    // Bytes 1, 2, 3 lie at 0x08004002 to 0x08004004 and 6 at 0x08004007; the two 0xFF between them
    // belong to no region.
    const std::uint8_t bytes[] = {1, 2, 3, 0xFF, 0xFF, 6};
    const ImageLayout layout(0x08004002, bytes, sizeof bytes, {{0x08004002, 3}, {0x08004007, 1}});
    // Starts as zeros, so every 0xFF expected below must have been written by CopyBytes. The
    // window runs two bytes past the image at either end.
    std::uint8_t out[10] = {};
    layout.CopyBytes(0x08004000, sizeof out, out);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + sizeof out),
        (std::vector<std::uint8_t>{0xFF, 0xFF, 1, 2, 3, 0xFF, 0xFF, 6, 0xFF, 0xFF}));
}

} // namespace
} // namespace corvane
