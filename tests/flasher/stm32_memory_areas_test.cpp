// The memory range a read of the chip covers.
#include "flasher/stm32_memory_areas.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

// Checks how an optional address and an optional size become one range in a chip's memory, and
// which areas a chip has. A missing address means the start of the flash, and a missing size means
// everything up to the end of the area that holds the address. A range must lie within a single
// area; otherwise the result is false and the problem text lists the areas, with ends that name
// the last byte.
constexpr const char* kAreas435 = "STM32L43xxx/44xxx (flash 0x08000000 to 0x0803FFFF, RAM 0x20000000 to 0x2000BFFF, "
                                  "system memory 0x1FFF0000 to 0x1FFF6FFF, option bytes 0x1FFF7800 to 0x1FFF780F)";

struct RangeCase {
    const char* name;
    std::optional<std::uint32_t> address;
    std::optional<std::uint32_t> size;
    std::uint32_t start;
    std::uint32_t length;
    std::string problem; // empty: resolved to start and length
};

void PrintTo(const RangeCase& c, std::ostream* out)
{
    *out << c.name;
}

class MemoryRangeTest : public ::testing::TestWithParam<RangeCase> { };

TEST_P(MemoryRangeTest, ResolvesWithinOneAreaOfTheChip)
{
    const RangeCase& c = GetParam();
    // Starts with values that no case expects, so a refused request can be seen to leave the
    // address untouched.
    MemoryRange range{0xAAAA, 0xBBBB};
    std::string problem;
    EXPECT_EQ(ResolveMemoryRange(*FindDevice(0x435), c.address, c.size, range, problem), c.problem.empty());
    EXPECT_EQ(problem, c.problem);
    if (c.problem.empty()) {
        EXPECT_EQ(range.address, c.start);
        EXPECT_EQ(range.length, c.length);
    } else {
        EXPECT_EQ(range.address, 0xAAAAu);
    }
}

// From 0x08001000 the flash has 0x40000 - 0x1000 = 0x3F000 bytes left. 0x200 bytes from 0x0803FF00
// would end at 0x080400FF, past the flash. 0x200 bytes from 0xFFFFFF00 pass the 32-bit limit and
// must not wrap round to a low address.
INSTANTIATE_TEST_SUITE_P(Ranges, MemoryRangeTest,
    ::testing::Values(RangeCase{"whole_flash", {}, {}, 0x08000000, 0x40000, ""},
        RangeCase{"flash_from_an_address", 0x08001000, {}, 0x08001000, 0x3F000, ""},
        RangeCase{"option_bytes_from_their_start", 0x1FFF7800, {}, 0x1FFF7800, 16, ""},
        RangeCase{"size_from_the_flash_start", {}, 0x100, 0x08000000, 0x100, ""},
        RangeCase{"last_byte_of_the_ram", 0x2000BFFF, 1, 0x2000BFFF, 1, ""},
        RangeCase{"across_the_flash_end", 0x0803FF00, 0x200, 0, 0,
            std::string("0x0803FF00 to 0x080400FF is not within one memory area of the ") + kAreas435},
        RangeCase{"flash_larger_than_the_chips", {}, 0x40001, 0, 0,
            std::string("0x08000000 to 0x08040000 is not within one memory area of the ") + kAreas435},
        RangeCase{"address_in_no_area", 0x30000000, {}, 0, 0,
            std::string("address 0x30000000 is not in the memory of the ") + kAreas435},
        RangeCase{"beyond_the_address_space", 0xFFFFFF00, 0x200, 0, 0,
            std::string("0xFFFFFF00 to beyond 0xFFFFFFFF is not within one memory area of the ") + kAreas435},
        RangeCase{"nothing", 0x08000000, 0, 0, 0, "a size of 0 reads nothing"}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

TEST(MemoryAreas, AChipWithoutOptionBytesInTheTableHasNoSuchArea)
{
    const std::vector<Stm32MemoryArea> areas = MemoryAreas(*FindDevice(0x450));
    // Stops the test if the count is wrong, as areas[2] is accessed next.
    ASSERT_EQ(areas.size(), 3u);
    EXPECT_STREQ(areas[2].name, "system memory");
    // The stored end is one past the last byte, unlike the ends in the problem texts.
    EXPECT_EQ(areas[1].end, 0x20020000u);
}

} // namespace
} // namespace corvane
