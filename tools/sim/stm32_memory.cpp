/*
 * Keeps each memory region in a byte vector and turns a chip address into a region and an offset
 * within it. AreaOf makes that choice for reads and writes alike, and a range that crosses out of
 * its region belongs to none. Writes to flash follow the chip's rule that bytes must be erased
 * first, and they move a high-water mark that decides how much WrittenFlashCrc covers. Pages may
 * differ in size, so they are found through a sorted list of start offsets.
 */
#include "tools/sim/stm32_memory.h"

#include <algorithm>

#include "flasher/stm32_flasher.h"

namespace corvane {

namespace {

constexpr std::uint32_t kRamBase = 0x20000000;
constexpr std::uint8_t kErasedOption = 0xFF;

// `end` is exclusive. The sum is made in 64 bits so that a range near 0xFFFFFFFF does not wrap
// round to a low address. A length of 0 can pass, so callers that need bytes test for it
// themselves.
bool Within(std::uint32_t address, std::size_t length, std::uint64_t start, std::uint64_t end)
{
    return address >= start && static_cast<std::uint64_t>(address) + length <= end;
}

}  // namespace

// Keeps a reference to the device, which must outlive this object. The option area gets one byte
// more than the difference because optionEnd is its last address, while the other ends lie one
// past the last byte.
Stm32Memory::Stm32Memory(const Stm32Device& device)
    : device(device),
      flash(device.flashEnd - device.flashStart, device.erasedValue),
      ram(device.ramEnd > kRamBase ? device.ramEnd - kRamBase : 0, 0),
      option(device.optionEnd - device.optionStart + 1, kErasedOption),
      system(device.systemMemoryEnd - device.systemMemoryStart, 0)
{
    const std::uint32_t pages = device.AddressToPageCeil(device.flashEnd);
    for (std::uint32_t page = 0; page < pages; ++page) {
        pageStarts.push_back(device.PageToAddress(page) - device.flashStart);
    }
    writeProtected.assign(pages, false);
}

Stm32Memory::Area Stm32Memory::AreaOf(std::uint32_t address, std::size_t length) const
{
    if (Within(address, length, device.flashStart, device.flashEnd)) {
        return Area::Flash;
    }
    if (Within(address, length, kRamBase, kRamBase + static_cast<std::uint64_t>(ram.size()))) {
        return Area::Ram;
    }
    if (Within(address, length, device.optionStart, static_cast<std::uint64_t>(device.optionEnd) + 1)) {
        return Area::Option;
    }
    if (Within(address, length, device.systemMemoryStart, device.systemMemoryEnd)) {
        return Area::System;
    }
    return Area::None;
}

std::uint32_t Stm32Memory::AreaStart(Area area) const
{
    switch (area) {
    case Area::Flash:
        return device.flashStart;
    case Area::Ram:
        return kRamBase;
    case Area::Option:
        return device.optionStart;
    default:
        return device.systemMemoryStart;
    }
}

// Area::None would fall through to the system memory here and in AreaStart, so callers must rule
// it out first.
const std::vector<std::uint8_t>& Stm32Memory::AreaBytes(Area area) const
{
    switch (area) {
    case Area::Flash:
        return flash;
    case Area::Ram:
        return ram;
    case Area::Option:
        return option;
    default:
        return system;
    }
}

// Finds the first page that starts after the offset and steps back one. With starts 0, 0x4000 and
// 0x8000, offset 0x3FFF is on page 0 and 0x4000 on page 1.
std::uint32_t Stm32Memory::PageOf(std::uint32_t offset) const
{
    const auto next = std::upper_bound(pageStarts.begin(), pageStarts.end(), offset);
    return static_cast<std::uint32_t>(next - pageStarts.begin()) - 1;
}

bool Stm32Memory::IsReadable(std::uint32_t address, std::size_t length) const
{
    return length > 0 && AreaOf(address, length) != Area::None;
}

bool Stm32Memory::Read(std::uint32_t address, std::size_t length, std::vector<std::uint8_t>& bytes) const
{
    if (!IsReadable(address, length)) {
        return false;
    }
    const Area area = AreaOf(address, length);
    const auto first = AreaBytes(area).begin() + (address - AreaStart(area));
    bytes.assign(first, first + static_cast<std::ptrdiff_t>(length));
    return true;
}

bool Stm32Memory::IsWritable(std::uint32_t address, std::size_t length) const
{
    if (length == 0) {
        return false;
    }
    switch (AreaOf(address, length)) {
    case Area::Flash: {
        const std::uint32_t offset = address - device.flashStart;
        // A block may span pages, and one protected page refuses it all: with a page boundary at
        // 0x4000, 256 bytes from 0x3F80 touch both sides.
        for (std::uint32_t page = PageOf(offset); page <= PageOf(offset + length - 1); ++page) {
            if (writeProtected[page]) {
                return false;
            }
        }
        return std::all_of(flash.begin() + offset, flash.begin() + offset + length,
                           [this](std::uint8_t byte) { return byte == device.erasedValue; });
    }
    case Area::Ram:
        // AreaOf has already checked the end of the range, so the start is enough here.
        return address >= device.ramStart;
    case Area::Option:
        return true;
    default:
        return false;
    }
}

// Looks at neither protection nor erased state; those are tested in Write, when the length is
// known.
bool Stm32Memory::IsWriteAddress(std::uint32_t address) const
{
    switch (AreaOf(address, 1)) {
    case Area::Flash:
    case Area::Option:
        return true;
    case Area::Ram:
        return address >= device.ramStart;
    default:
        return false;
    }
}

bool Stm32Memory::Write(std::uint32_t address, const std::uint8_t* data, std::size_t length)
{
    if (!IsWritable(address, length)) {
        return false;
    }
    const Area area = AreaOf(address, length);
    std::vector<std::uint8_t>& bytes = area == Area::Flash ? flash : area == Area::Ram ? ram : option;
    const std::uint32_t offset = address - AreaStart(area);
    std::copy_n(data, length, bytes.begin() + offset);
    if (area == Area::Flash) {
        const auto last = static_cast<std::uint32_t>(offset + length - 1);
        // Taking the maximum keeps the mark when a lower block is written after a higher one.
        highestWritten = std::max(highestWritten.value_or(0), last);
    }
    return true;
}

// Page protection is not consulted. A later Write over these bytes is refused until they are
// erased, unless they equal the erased value.
bool Stm32Memory::Preload(std::uint32_t address, const std::uint8_t* data, std::size_t length)
{
    if (length == 0 || AreaOf(address, length) != Area::Flash) {
        return false;
    }
    std::copy_n(data, length, flash.begin() + (address - device.flashStart));
    return true;
}

bool Stm32Memory::CanErasePage(std::uint32_t page) const { return page < PageCount() && !writeProtected[page]; }

bool Stm32Memory::ErasePage(std::uint32_t page)
{
    if (!CanErasePage(page)) {
        return false;
    }
    // The last page has no following start, so it ends with the flash.
    const std::uint32_t end = page + 1 < PageCount() ? pageStarts[page + 1] : static_cast<std::uint32_t>(flash.size());
    std::fill(flash.begin() + pageStarts[page], flash.begin() + end, device.erasedValue);
    return true;
}

void Stm32Memory::EraseAll()
{
    std::fill(flash.begin(), flash.end(), device.erasedValue);
    ClearWriteProtection();
    highestWritten.reset();
}

bool Stm32Memory::IsExecutable(std::uint32_t address) const
{
    return device.IsFlashAddress(address) || device.IsRamAddress(address);
}

std::optional<std::uint32_t> Stm32Memory::WrittenFlashCrc() const
{
    if (!highestWritten) {
        return std::nullopt;
    }
    // Turns the last offset into a length in whole words: 0 and 3 give 4, and 4 gives 8. The
    // minimum keeps the length within the flash.
    const std::uint32_t length = std::min<std::uint32_t>((*highestWritten + 4) / 4 * 4,
                                                        static_cast<std::uint32_t>(flash.size()));
    return Stm32Flasher::ComputeCrc(0xFFFFFFFF, flash.data(), length);
}

// The 0 returned for a bad range can't be told from a real CRC of 0, so check the range
// beforehand, as the bootloader's ChecksumLength does.
std::uint32_t Stm32Memory::Crc(std::uint32_t address, std::uint32_t length) const
{
    std::vector<std::uint8_t> bytes;
    if (length % 4 != 0 || !Read(address, length, bytes)) {
        return 0;
    }
    return Stm32Flasher::ComputeCrc(0xFFFFFFFF, bytes.data(), length);
}

}  // namespace corvane
