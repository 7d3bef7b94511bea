/*
 * Pins down the chip table and the address arithmetic built on it. FindDevice turns a product id
 * into a pointer to the table's own record, and the page and range helpers then work from that
 * record's layout. The tests probe both ends of the table, the edges of pages and sectors, and the
 * addresses on either side of each memory range. Addresses outside the flash give page 0, so a
 * caller cannot tell them from the first page by the result alone.
 */
#include "flasher/stm32_device.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace corvane {
namespace {

TEST(Stm32DeviceTable, FindsRecordsByProductId)
{
    const Stm32Device* first = FindDevice(0x440);
    ASSERT_NE(first, nullptr);
    // Comparing pointers shows that the record is not a copy and that the search covers the first
    // entry; the check against back() does the same for the last.
    EXPECT_EQ(first, &kStm32Devices.front());
    EXPECT_STREQ(first->name, "STM32F030x8/F05xxx");

    const Stm32Device* last = FindDevice(0x9B0);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last, &kStm32Devices.back());
    EXPECT_STREQ(last->name, "STM32W-256K");
    EXPECT_EQ(last->optionStart, 0x08040800u);

    const Stm32Device* l4 = FindDevice(0x435);
    ASSERT_NE(l4, nullptr);
    EXPECT_STREQ(l4->name, "STM32L43xxx/44xxx");
    EXPECT_EQ(l4->flashStart, 0x08000000u);
    EXPECT_EQ(l4->flashEnd, 0x08040000u);
    // A single size stands for every page of the chip: 0x40000 bytes of flash in pages of 2048
    // make 128 pages.
    EXPECT_EQ(l4->pageSizes.size(), 1u);
    EXPECT_EQ(l4->pageSizes[0], 2048u);

    EXPECT_EQ(FindDevice(0x400), nullptr);
    EXPECT_EQ(FindDevice(0x0000), nullptr);
}

TEST(Stm32DeviceTable, IdsAreUniqueAndFlagsAsListed)
{
    std::set<std::uint16_t> ids;
    for (const Stm32Device& device : kStm32Devices) {
        // A second record with the same id would make a lookup by id ambiguous; insert reports it
        // through its second member.
        EXPECT_TRUE(ids.insert(device.id).second) << std::hex << device.id;
        EXPECT_FALSE(device.pageSizes.empty()) << device.name;
    }
    // Compared for equality, so a further flag on one of these records fails the test too.
    EXPECT_EQ(FindDevice(0x442)->flags, OblLaunch);
    EXPECT_EQ(FindDevice(0x462)->flags, ClearPempty);
    EXPECT_EQ(FindDevice(0x457)->flags, NoMassErase);
    EXPECT_EQ(FindDevice(0x437)->flags, NoMassErase);
    EXPECT_EQ(FindDevice(0x464)->flags, 0u);
}

// The value ceil is the number of pages needed to cover the flash up to but not including the
// address, and floor is the page that holds the address. With 2048-byte pages 0x08000801 gives 2
// and 1.
struct PageCase {
    std::uint16_t productId;
    std::uint32_t address;
    std::uint32_t ceil;
    std::uint32_t floor;
};

void PrintTo(const PageCase& c, std::ostream* out)
{
    *out << "chip 0x" << std::hex << c.productId << " address 0x" << c.address;
}

class PageHelperTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageHelperTest, CountsPagesUpToAnAddress)
{
    const PageCase& c = GetParam();
    const Stm32Device* device = FindDevice(c.productId);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->AddressToPageCeil(c.address), c.ceil) << std::hex << c.address;
    EXPECT_EQ(device->AddressToPageFloor(c.address), c.floor) << std::hex << c.address;
}

// The flash end is where the two helpers part: 0x08040000 is a valid end of a range, so ceil gives
// 128, but no page holds it, so floor gives 0. One byte further both give 0. On chip 0x413 the
// address 0x08020000 lies after 4 x 16 + 64 = 128 KiB, which is five sectors.
INSTANTIATE_TEST_SUITE_P(
    Addresses, PageHelperTest,
    ::testing::Values(
        // 2048-byte pages.
        PageCase{0x435, 0x08000000, 0, 0}, PageCase{0x435, 0x08000001, 1, 0}, PageCase{0x435, 0x08000800, 1, 1},
        PageCase{0x435, 0x08000801, 2, 1}, PageCase{0x435, 0x08000FFF, 2, 1}, PageCase{0x435, 0x0803FFFF, 128, 127},
        PageCase{0x435, 0x08040000, 128, 0}, PageCase{0x435, 0x08040001, 0, 0}, PageCase{0x435, 0x07FFFFFF, 0, 0},
        // Sectors 4 x 16 KiB, 64 KiB, then 128 KiB.
        PageCase{0x413, 0x08004000, 1, 1}, PageCase{0x413, 0x08010000, 4, 4}, PageCase{0x413, 0x08020000, 5, 5},
        PageCase{0x413, 0x08020001, 6, 5}, PageCase{0x413, 0x08100000, 12, 0},
        // Two banks of 4 x 16 KiB, 64 KiB, 3 x 128 KiB ... then 128 KiB sectors.
        PageCase{0x419, 0x08080000, 8, 8}, PageCase{0x419, 0x08084000, 9, 9}, PageCase{0x419, 0x080A0000, 13, 13}, PageCase{0x419, 0x080C0000, 14, 14},
        PageCase{0x419, 0x08200000, 24, 0}));

TEST(Stm32DevicePages, PageToAddressFollowsTheSectorLayout)
{
    const Stm32Device* f42 = FindDevice(0x419);
    ASSERT_NE(f42, nullptr);
    EXPECT_EQ(f42->PageToAddress(0), 0x08000000u);
    EXPECT_EQ(f42->PageToAddress(4), 0x08010000u);
    EXPECT_EQ(f42->PageToAddress(8), 0x08080000u);
    EXPECT_EQ(f42->PageToAddress(9) - f42->PageToAddress(8), 16384u);
    // The chip has sectors 0 to 23. Page 24 is accepted as the end of the last one, which lets a
    // caller work out the end of a range.
    EXPECT_EQ(f42->PageToAddress(24), 0x08200000u);

    const Stm32Device* l4 = FindDevice(0x435);
    // Three pages of 2048 bytes make 0x1800.
    EXPECT_EQ(l4->PageToAddress(3), 0x08001800u);
}

// Flash, RAM and system memory exclude their end address, while the option range includes it:
// 0x1FFF780F belongs to it and 0x1FFF7810 does not. Mixing up the two conventions shifts a
// boundary by one byte.
TEST(Stm32DeviceRanges, OnlyTheOptionRangeIncludesItsEnd)
{
    const Stm32Device* device = FindDevice(0x435);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->IsFlashAddress(0x08000000));
    EXPECT_TRUE(device->IsFlashAddress(0x0803FFFF));
    EXPECT_FALSE(device->IsFlashAddress(0x08040000));
    EXPECT_FALSE(device->IsFlashAddress(0x07FFFFFF));
    EXPECT_TRUE(device->IsRamAddress(0x20003100));
    EXPECT_FALSE(device->IsRamAddress(0x200030FF));
    EXPECT_FALSE(device->IsRamAddress(0x2000C000));
    EXPECT_TRUE(device->IsSystemMemoryAddress(0x1FFF0000));
    EXPECT_FALSE(device->IsSystemMemoryAddress(0x1FFF7000));
    EXPECT_TRUE(device->IsOptionAddress(0x1FFF7800));
    EXPECT_TRUE(device->IsOptionAddress(0x1FFF780F));
    EXPECT_FALSE(device->IsOptionAddress(0x1FFF7810));
    EXPECT_FALSE(device->IsOptionAddress(0x1FFF77FF));
}

}  // namespace
}  // namespace corvane
