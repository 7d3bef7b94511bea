// The STM32 chips the bootloader client knows: one record per product id,
// with the memory map, the erasable page layout and the chip's quirks.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace corvane {

// Bits of Stm32Device::flags.
inline constexpr std::uint32_t NoMassErase = 1;  // whole-flash erase goes page by page
// Each flag has a bit of its own, so a record can combine them with |; in the table no record sets
// more than one. A further flag would take 8.
inline constexpr std::uint32_t OblLaunch = 2;    // reset by the option-byte loader launch bit
// Set in record 0x462 alone. Its bit must stay apart from the other two, or a test for one quirk
// would also match another.
inline constexpr std::uint32_t ClearPempty = 4;  // reset stub writes the flash-empty flag first

// A plain aggregate, filled by position in kStm32Devices. Its eight address fields have the same
// type, so swapping two of them, here or in a table row, still compiles and silently changes the
// memory map. A new field needs its place both here and in the rows. Pages are counted from 0 at
// flashStart, and each page begins where the one before it ends.
struct Stm32Device {
    // The search key. GetId joins two reply bytes into it, high byte first: 0x04 and 0x40 make
    // 0x440. If two records had the same id, the second could not be reached, because FindDevice
    // stops at the first match.
    std::uint16_t id;                  // product id as Get ID reports it
    // Points to a string literal, so the record owns nothing and the text lives as long as the
    // program. It is printed with %s and must not be null.
    const char* name;                  // family name for messages
    // The RAM below this is in use by the running bootloader: with 0x20000800 that is the first
    // 2048 bytes from 0x20000000. Data written there would overwrite its working memory.
    std::uint32_t ramStart;            // first RAM address the bootloader leaves free
    // The difference to ramStart is the room left for a program in RAM: 0x20002000 - 0x20000800 is
    // 0x1800, or 6144 bytes. Records 0x445 and 0x457 have both values equal, which makes the range
    // empty.
    std::uint32_t ramEnd;              // exclusive
    // Page numbers and page addresses are reckoned from here. The table holds 0x08000000 in each
    // row, and the static_assert below stops the build if one row differs.
    std::uint32_t flashStart;          // programs are written from here
    // AddressToPageCeil accepts this value, so that it can be given the end of a range, while
    // IsFlashAddress rejects it. The flash size is the plain difference: 0x08010000 - 0x08000000
    // is 0x10000, or 64 KB.
    std::uint32_t flashEnd;            // exclusive
    // Printed beside the first page size, for example 4x1024 or 32x128. The page calculations do
    // not read it.
    std::uint16_t pagesPerSector;      // shown in messages only
    // Needs at least one entry, because the page walk reads the first one unchecked. No entry may
    // be 0, or CountWholePages would subtract nothing and loop forever. The span only refers to
    // its array, so the array must outlive the record, as the constants in stm32_pages do.
    std::span<const std::uint32_t> pageSizes;  // successive page sizes; the last one repeats
    std::uint32_t optionStart;
    // The one end in this record that belongs to its range, so a size needs + 1: 0x1FFFF80F -
    // 0x1FFFF800 + 1 is 16.
    std::uint32_t optionEnd;           // inclusive
    // Start of the ROM area that holds the built-in bootloader. In record 0x440 the area ends at
    // 0x1FFFF800, exactly where the option bytes begin; the exclusive end keeps that address from
    // counting as both.
    std::uint32_t systemMemoryStart;
    std::uint32_t systemMemoryEnd;     // exclusive
    // A combination of the bits above, 0 for no quirk. Test a bit with & and not with ==, so that
    // the test still holds when a record sets two of them.
    std::uint32_t flags;
    // What every byte of a flash page reads after it is erased: 0xFF on
    // most families; 0x00 on STM32L0 and L1, whose program flash is erased
    // to zero (reference manuals RM0377, RM0038).
    std::uint8_t erasedValue;

    // Pages from flashStart needed to reach address (a page the address lies
    // inside counts); 0 outside [flashStart, flashEnd].
    std::uint32_t AddressToPageCeil(std::uint32_t address) const;
    // Whole pages below address; 0 for an address outside the flash.
    std::uint32_t AddressToPageFloor(std::uint32_t address) const;
    // First address of a page.
    std::uint32_t PageToAddress(std::uint32_t page) const;

    // The test is for a single address. The end of a range that fills the flash, 0x08010000 in
    // record 0x440, gives false, so test the last byte of a range and not the address after it.
    bool IsFlashAddress(std::uint32_t address) const { return address >= flashStart && address < flashEnd; }
    // Addresses in the bootloader's own part of RAM give false as well: in record 0x440,
    // 0x200007FF fails and 0x20000800 passes. Where ramStart equals ramEnd, no address passes.
    bool IsRamAddress(std::uint32_t address) const { return address >= ramStart && address < ramEnd; }
    bool IsSystemMemoryAddress(std::uint32_t address) const
    {
        // Half-open like flash and RAM, so in record 0x440 the address 0x1FFFF7FF passes and
        // 0x1FFFF800 does not.
        return address >= systemMemoryStart && address < systemMemoryEnd;
    }
    // Compares with <= because optionEnd is the last option byte itself: 0x1FFFF80F passes,
    // 0x1FFFF810 does not.
    bool IsOptionAddress(std::uint32_t address) const { return address >= optionStart && address <= optionEnd; }
};

namespace stm32_pages {
// A single entry describes a flash of equal pages, since the last size repeats to the end. With
// 128 bytes per page, the 0x30000 bytes of record 0x447 make 1536 pages, so a page number does not
// fit in one byte.
inline constexpr std::uint32_t kA[] = {128};
// Record 0x437 has 0x80000 bytes of flash and so 2048 of these pages; page 3 starts at 0x08000300.
inline constexpr std::uint32_t kB[] = {256};
// In record 0x440 this gives 64 pages, numbered 0 to 63, the last of them starting at 0x0800FC00.
inline constexpr std::uint32_t kC[] = {1024};
// Address 0x08000801 lies one byte into page 1: AddressToPageFloor gives 1, and AddressToPageCeil
// gives 2, because the started page counts.
inline constexpr std::uint32_t kD[] = {2048};
// Record 0x450 has 0x200000 bytes of flash, which makes 16 of these pages.
inline constexpr std::uint32_t kE[] = {131072};
// Four pages of 16 KB and one of 64 KB fill the first 128 KB, so page 5 starts at 0x08020000. From
// there on the pages are 128 KB each, which gives 12 pages for a flash of 1 MB.
inline constexpr std::uint32_t kF[] = {16384, 16384, 16384, 16384, 65536, 131072};
// Here the sizes fall back to 16384 after the eighth entry, so a later page can be smaller than an
// earlier one. The first eight pages add up to 512 KB, which puts page 8 at 0x08080000. Walk the
// list to find a page; dividing by one size does not work.
inline constexpr std::uint32_t kG[] = {16384, 16384, 16384, 16384, 65536, 131072, 131072,
                                       131072, 16384, 16384, 16384, 16384, 65536, 131072};
// The first five pages fill 256 KB, so page 5 starts at 0x08040000 and the 256 KB size repeats
// from there: 8 pages for 1 MB, 12 for 2 MB.
inline constexpr std::uint32_t kH[] = {32768, 32768, 32768, 32768, 131072, 262144};
}  // namespace stm32_pages

// Searched in this order.
inline constexpr std::array<Stm32Device, 57> kStm32Devices = {{
    // clang-format off
    {0x440, "STM32F030x8/F05xxx",              0x20000800, 0x20002000, 0x08000000, 0x08010000, 4, stm32_pages::kC, 0x1FFFF800, 0x1FFFF80F, 0x1FFFEC00, 0x1FFFF800, 0, 0xFF},
    {0x444, "STM32F03xx4/6",                   0x20000800, 0x20001000, 0x08000000, 0x08008000, 4, stm32_pages::kC, 0x1FFFF800, 0x1FFFF80F, 0x1FFFEC00, 0x1FFFF800, 0, 0xFF},
    {0x442, "STM32F030xC/F09xxx",              0x20001800, 0x20008000, 0x08000000, 0x08040000, 2, stm32_pages::kD, 0x1FFFF800, 0x1FFFF80F, 0x1FFFD800, 0x1FFFF800, OblLaunch, 0xFF},
    {0x445, "STM32F04xxx/F070x6",              0x20001800, 0x20001800, 0x08000000, 0x08008000, 4, stm32_pages::kC, 0x1FFFF800, 0x1FFFF80F, 0x1FFFC400, 0x1FFFF800, 0, 0xFF},
    {0x448, "STM32F070xB/F071xx/F72xx",        0x20001800, 0x20004000, 0x08000000, 0x08020000, 2, stm32_pages::kD, 0x1FFFF800, 0x1FFFF80F, 0x1FFFC800, 0x1FFFF800, 0, 0xFF},
    {0x412, "STM32F10xxx Low-density",         0x20000200, 0x20002800, 0x08000000, 0x08008000, 4, stm32_pages::kC, 0x1FFFF800, 0x1FFFF80F, 0x1FFFF000, 0x1FFFF800, 0, 0xFF},
    {0x410, "STM32F10xxx Medium-density",      0x20000200, 0x20005000, 0x08000000, 0x08020000, 4, stm32_pages::kC, 0x1FFFF800, 0x1FFFF80F, 0x1FFFF000, 0x1FFFF800, 0, 0xFF},
    {0x414, "STM32F10xxx High-density",        0x20000200, 0x20010000, 0x08000000, 0x08080000, 2, stm32_pages::kD, 0x1FFFF800, 0x1FFFF80F, 0x1FFFF000, 0x1FFFF800, 0, 0xFF},
    {0x420, "STM32F10xxx Medium-density VL",   0x20000200, 0x20002000, 0x08000000, 0x08020000, 4, stm32_pages::kC, 0x1FFFF800, 0x1FFFF80F, 0x1FFFF000, 0x1FFFF800, 0, 0xFF},
    {0x428, "STM32F10xxx High-density VL",     0x20000200, 0x20008000, 0x08000000, 0x08080000, 2, stm32_pages::kD, 0x1FFFF800, 0x1FFFF80F, 0x1FFFF000, 0x1FFFF800, 0, 0xFF},
    {0x418, "STM32F105xx/F107xx",              0x20001000, 0x20010000, 0x08000000, 0x08040000, 2, stm32_pages::kD, 0x1FFFF800, 0x1FFFF80F, 0x1FFFB000, 0x1FFFF800, 0, 0xFF},
    {0x430, "STM32F10xxx XL-density",          0x20000800, 0x20018000, 0x08000000, 0x08100000, 2, stm32_pages::kD, 0x1FFFF800, 0x1FFFF80F, 0x1FFFE000, 0x1FFFF800, 0, 0xFF},
    {0x411, "STM32F2xxxx",                     0x20002000, 0x20020000, 0x08000000, 0x08100000, 1, stm32_pages::kF, 0x1FFFC000, 0x1FFFC00F, 0x1FFF0000, 0x1FFF7800, 0, 0xFF},
    {0x432, "STM32F373xx/F378xx",              0x20001400, 0x20008000, 0x08000000, 0x08040000, 2, stm32_pages::kD, 0x1FFFF800, 0x1FFFF80F, 0x1FFFD800, 0x1FFFF800, 0, 0xFF},
    {0x422, "STM32F302xB(C)/F303xB(C)/F358xx", 0x20001400, 0x2000A000, 0x08000000, 0x08040000, 2, stm32_pages::kD, 0x1FFFF800, 0x1FFFF80F, 0x1FFFD800, 0x1FFFF800, 0, 0xFF},
    {0x439, "STM32F301xx/F302x4(6/8)/F318xx",  0x20001800, 0x20004000, 0x08000000, 0x08010000, 2, stm32_pages::kD, 0x1FFFF800, 0x1FFFF80F, 0x1FFFD800, 0x1FFFF800, 0, 0xFF},
    {0x438, "STM32F303x4(6/8)/F334xx/F328xx",  0x20001800, 0x20003000, 0x08000000, 0x08010000, 2, stm32_pages::kD, 0x1FFFF800, 0x1FFFF80F, 0x1FFFD800, 0x1FFFF800, 0, 0xFF},
    {0x446, "STM32F302xD(E)/F303xD(E)/F398xx", 0x20001800, 0x20010000, 0x08000000, 0x08080000, 2, stm32_pages::kD, 0x1FFFF800, 0x1FFFF80F, 0x1FFFD800, 0x1FFFF800, 0, 0xFF},
    {0x413, "STM32F40xxx/41xxx",               0x20003000, 0x20020000, 0x08000000, 0x08100000, 1, stm32_pages::kF, 0x1FFFC000, 0x1FFFC00F, 0x1FFF0000, 0x1FFF7800, 0, 0xFF},
    {0x419, "STM32F42xxx/43xxx",               0x20003000, 0x20030000, 0x08000000, 0x08200000, 1, stm32_pages::kG, 0x1FFEC000, 0x1FFFC00F, 0x1FFF0000, 0x1FFF7800, 0, 0xFF},
    {0x423, "STM32F401xB(C)",                  0x20003000, 0x20010000, 0x08000000, 0x08040000, 1, stm32_pages::kF, 0x1FFFC000, 0x1FFFC00F, 0x1FFF0000, 0x1FFF7800, 0, 0xFF},
    {0x433, "STM32F401xD(E)",                  0x20003000, 0x20018000, 0x08000000, 0x08080000, 1, stm32_pages::kF, 0x1FFFC000, 0x1FFFC00F, 0x1FFF0000, 0x1FFF7800, 0, 0xFF},
    {0x458, "STM32F410xx",                     0x20003000, 0x20008000, 0x08000000, 0x08020000, 1, stm32_pages::kF, 0x1FFFC000, 0x1FFFC00F, 0x1FFF0000, 0x1FFF7800, 0, 0xFF},
    {0x431, "STM32F411xx",                     0x20003000, 0x20020000, 0x08000000, 0x08080000, 1, stm32_pages::kF, 0x1FFFC000, 0x1FFFC00F, 0x1FFF0000, 0x1FFF7800, 0, 0xFF},
    {0x441, "STM32F412xx",                     0x20003000, 0x20040000, 0x08000000, 0x08100000, 1, stm32_pages::kF, 0x1FFFC000, 0x1FFFC00F, 0x1FFF0000, 0x1FFF7800, 0, 0xFF},
    {0x421, "STM32F446xx",                     0x20003000, 0x20020000, 0x08000000, 0x08080000, 1, stm32_pages::kF, 0x1FFFC000, 0x1FFFC00F, 0x1FFF0000, 0x1FFF7800, 0, 0xFF},
    {0x434, "STM32F469xx/479xx",               0x20003000, 0x20060000, 0x08000000, 0x08200000, 1, stm32_pages::kG, 0x1FFEC000, 0x1FFFC00F, 0x1FFF0000, 0x1FFF7800, 0, 0xFF},
    {0x463, "STM32F413xx/423xx",               0x20003000, 0x20050000, 0x08000000, 0x08180000, 1, stm32_pages::kF, 0x1FFFC000, 0x1FFFC00F, 0x1FFF0000, 0x1FFF7800, 0, 0xFF},
    {0x452, "STM32F72xxx/73xxx",               0x20004000, 0x20040000, 0x08000000, 0x08080000, 1, stm32_pages::kF, 0x1FFF0000, 0x1FFF001F, 0x1FF00000, 0x1FF0EDC0, 0, 0xFF},
    {0x449, "STM32F74xxx/75xxx",               0x20004000, 0x20050000, 0x08000000, 0x08100000, 1, stm32_pages::kH, 0x1FFF0000, 0x1FFF001F, 0x1FF00000, 0x1FF0EDC0, 0, 0xFF},
    {0x451, "STM32F76xxx/77xxx",               0x20004000, 0x20080000, 0x08000000, 0x08200000, 1, stm32_pages::kH, 0x1FFF0000, 0x1FFF001F, 0x1FF00000, 0x1FF0EDC0, 0, 0xFF},
    {0x466, "STM32G03xxx/04xxx",               0x20001000, 0x20002000, 0x08000000, 0x08010000, 1, stm32_pages::kD, 0x1FFF7800, 0x1FFF787F, 0x1FFF0000, 0x1FFF2000, 0, 0xFF},
    {0x460, "STM32G07xxx/08xxx",               0x20002700, 0x20009000, 0x08000000, 0x08020000, 1, stm32_pages::kD, 0x1FFF7800, 0x1FFF787F, 0x1FFF0000, 0x1FFF7000, 0, 0xFF},
    {0x467, "STM32G0B0/B1/C1xx",               0x20004000, 0x20020000, 0x08000000, 0x08080000, 1, stm32_pages::kD, 0x1FFF7800, 0x1FFF787F, 0x1FFF0000, 0x1FFF7000, 0, 0xFF},
    {0x456, "STM32G05xxx/061xx",               0x20001000, 0x20004800, 0x08000000, 0x08010000, 1, stm32_pages::kD, 0x1FFF7800, 0x1FFF787F, 0x1FFF0000, 0x1FFF2000, 0, 0xFF},
    {0x468, "STM32G431xx/441xx",               0x20004000, 0x20005800, 0x08000000, 0x08020000, 1, stm32_pages::kD, 0x1FFF7800, 0x1FFF782F, 0x1FFF0000, 0x1FFF7000, 0, 0xFF},
    {0x469, "STM32G47xxx/48xxx",               0x20004000, 0x20018000, 0x08000000, 0x08080000, 1, stm32_pages::kD, 0x1FFF7800, 0x1FFF782F, 0x1FFF0000, 0x1FFF7000, 0, 0xFF},
    {0x479, "STM32G491xx/A1xx",                0x20004000, 0x2001C000, 0x08000000, 0x08080000, 1, stm32_pages::kD, 0x1FFF7800, 0x1FFF782F, 0x1FFF0000, 0x1FFF7000, 0, 0xFF},
    {0x450, "STM32H74xxx/75xxx",               0x20004100, 0x20020000, 0x08000000, 0x08200000, 1, stm32_pages::kE, 0x00000000, 0x00000000, 0x1FF00000, 0x1FF1E800, 0, 0xFF},
    {0x457, "STM32L01xxx/02xxx",               0x20000800, 0x20000800, 0x08000000, 0x08004000, 32, stm32_pages::kA, 0x1FF80000, 0x1FF8001F, 0x1FF00000, 0x1FF01000, NoMassErase, 0x00},
    {0x425, "STM32L031xx/041xx",               0x20001000, 0x20002000, 0x08000000, 0x08008000, 32, stm32_pages::kA, 0x1FF80000, 0x1FF8001F, 0x1FF00000, 0x1FF01000, NoMassErase, 0x00},
    {0x417, "STM32L05xxx/06xxx",               0x20001000, 0x20002000, 0x08000000, 0x08010000, 32, stm32_pages::kA, 0x1FF80000, 0x1FF8001F, 0x1FF00000, 0x1FF01000, NoMassErase, 0x00},
    {0x447, "STM32L07xxx/08xxx",               0x20002000, 0x20005000, 0x08000000, 0x08030000, 32, stm32_pages::kA, 0x1FF80000, 0x1FF8001F, 0x1FF00000, 0x1FF02000, NoMassErase, 0x00},
    {0x416, "STM32L1xxx6(8/B)",                0x20000800, 0x20004000, 0x08000000, 0x08020000, 16, stm32_pages::kB, 0x1FF80000, 0x1FF8001F, 0x1FF00000, 0x1FF01000, NoMassErase, 0x00},
    {0x429, "STM32L1xxx6(8/B)A",               0x20001000, 0x20008000, 0x08000000, 0x08020000, 16, stm32_pages::kB, 0x1FF80000, 0x1FF8001F, 0x1FF00000, 0x1FF01000, NoMassErase, 0x00},
    {0x427, "STM32L1xxxC",                     0x20001000, 0x20008000, 0x08000000, 0x08040000, 16, stm32_pages::kB, 0x1FF80000, 0x1FF8001F, 0x1FF00000, 0x1FF02000, NoMassErase, 0x00},
    {0x436, "STM32L1xxxD",                     0x20001000, 0x2000C000, 0x08000000, 0x08060000, 16, stm32_pages::kB, 0x1FF80000, 0x1FF8009F, 0x1FF00000, 0x1FF02000, NoMassErase, 0x00},
    {0x437, "STM32L1xxxE",                     0x20001000, 0x20014000, 0x08000000, 0x08080000, 16, stm32_pages::kB, 0x1FF80000, 0x1FF8009F, 0x1FF00000, 0x1FF02000, NoMassErase, 0x00},
    {0x464, "STM32L412xx/422xx",               0x20003100, 0x20008000, 0x08000000, 0x08020000, 1, stm32_pages::kD, 0x1FFF7800, 0x1FFF780F, 0x1FFF0000, 0x1FFF7000, 0, 0xFF},
    {0x435, "STM32L43xxx/44xxx",               0x20003100, 0x2000C000, 0x08000000, 0x08040000, 1, stm32_pages::kD, 0x1FFF7800, 0x1FFF780F, 0x1FFF0000, 0x1FFF7000, 0, 0xFF},
    {0x462, "STM32L45xxx/46xxx",               0x20003100, 0x20020000, 0x08000000, 0x08080000, 1, stm32_pages::kD, 0x1FFF7800, 0x1FFF780F, 0x1FFF0000, 0x1FFF7000, ClearPempty, 0xFF},
    {0x415, "STM32L47xxx/48xxx",               0x20003100, 0x20018000, 0x08000000, 0x08100000, 1, stm32_pages::kD, 0x1FFF7800, 0x1FFFF80F, 0x1FFF0000, 0x1FFF7000, 0, 0xFF},
    {0x461, "STM32L496xx/4A6xx",               0x20003100, 0x20040000, 0x08000000, 0x08100000, 1, stm32_pages::kD, 0x1FFF7800, 0x1FFFF80F, 0x1FFF0000, 0x1FFF7000, 0, 0xFF},
    {0x470, "STM32L4Rxx/4Sxx",                 0x20003200, 0x200A0000, 0x08000000, 0x08100000, 1, stm32_pages::kD, 0x1FFF7800, 0x1FFFF80F, 0x1FFF0000, 0x1FFF7000, 0, 0xFF},
    {0x641, "Medium_Density PL",               0x20000200, 0x20005000, 0x08000000, 0x08020000, 4, stm32_pages::kC, 0x1FFFF800, 0x1FFFF80F, 0x1FFFF000, 0x1FFFF800, 0, 0xFF},
    {0x9A8, "STM32W-128K",                     0x20000200, 0x20002000, 0x08000000, 0x08020000, 4, stm32_pages::kC, 0x08040800, 0x0804080F, 0x08040000, 0x08040800, 0, 0xFF},
    {0x9B0, "STM32W-256K",                     0x20000200, 0x20004000, 0x08000000, 0x08040000, 4, stm32_pages::kD, 0x08040800, 0x0804080F, 0x08040000, 0x08040800, 0, 0xFF},
    // clang-format on
}};

// Declared constexpr so that the static_assert below can run it while compiling; a table row that
// breaks the rule then fails the build and not a running program.
constexpr bool AllChipsShareFlashStart()
{
    for (const Stm32Device& device : kStm32Devices) {
        // Comparing each row with the first is enough: rows that all equal the first also equal
        // one another.
        if (device.flashStart != kStm32Devices.front().flashStart) {
            return false;
        }
    }
    return true;
}

// An image is placed when its file is loaded, before the chip is known:
// that needs every chip's flash to start at the same address.
static_assert(AllChipsShareFlashStart(), "an image can no longer be placed before the chip is identified");
// Taken from the first row, but valid for any chip because of the assertion above. With the
// present table it is 0x08000000.
inline constexpr std::uint32_t kImageFlashStart = kStm32Devices.front().flashStart;

// Worked out from the table during compilation, so a new row with a larger flash raises the
// loading limits below without further edits.
constexpr std::uint32_t LargestFlashEnd()
{
    // Zero lies below the flashEnd of any row, so the first row always replaces it.
    std::uint32_t end = 0;
    for (const Stm32Device& device : kStm32Devices) {
        // Keeps the larger of the two, whatever the order of the rows. The present table yields
        // 0x08200000, and with flash starting at 0x08000000 the size limit becomes 0x200000 bytes,
        // or 2 MB.
        end = device.flashEnd > end ? device.flashEnd : end;
    }
    return end;
}

// No chip holds an address at or beyond this one: refused on loading.
inline constexpr std::uint32_t kLargestFlashEnd = LargestFlashEnd();
// No chip's flash holds more bytes than this: a larger raw binary is
// refused on loading, before it is read.
inline constexpr std::uint32_t kLargestFlashSize = kLargestFlashEnd - kImageFlashStart;

// The first record with this product id, or nullptr.
const Stm32Device* FindDevice(std::uint16_t productId);

}  // namespace corvane
