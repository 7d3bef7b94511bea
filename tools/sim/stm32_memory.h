// The memory of a simulated STM32 as its system bootloader sees it: flash
// laid out in the chip's erasable pages (erased bytes read the chip's erased
// value, 0xFF or 0x00), the RAM, the option bytes and the system memory,
// with write protection per page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "flasher/stm32_device.h"

namespace corvane {

class Stm32Memory {
public:
    explicit Stm32Memory(const Stm32Device& device);

    const Stm32Device& Device() const { return device; }
    std::uint32_t PageCount() const { return static_cast<std::uint32_t>(pageStarts.size()); }

    // False when [address, address + length) does not lie within one region.
    bool Read(std::uint32_t address, std::size_t length, std::vector<std::uint8_t>& bytes) const;
    bool IsReadable(std::uint32_t address, std::size_t length) const;
    // Flash: every byte written must be erased and its page unprotected.
    // RAM: only the part the bootloader leaves free. Option bytes: any value.
    // False (nothing written) otherwise.
    bool Write(std::uint32_t address, const std::uint8_t* data, std::size_t length);
    bool IsWritable(std::uint32_t address, std::size_t length) const;
    // Whether a write may start here at all: flash, free RAM or option bytes.
    bool IsWriteAddress(std::uint32_t address) const;
    // Puts bytes into the flash whatever it held, as an earlier update left
    // them; the CRC of the written flash does not count them. False (nothing
    // changed) when they do not lie within the flash.
    bool Preload(std::uint32_t address, const std::uint8_t* data, std::size_t length);
    // False for a page beyond the flash or a write-protected page.
    bool ErasePage(std::uint32_t page);
    bool CanErasePage(std::uint32_t page) const;
    // The whole flash, protection and all (what a mass erase or the end of
    // read-out protection does).
    void EraseAll();

    void SetWriteProtected(std::uint32_t page) { writeProtected.at(page) = true; }
    void ClearWriteProtection() { writeProtected.assign(writeProtected.size(), false); }
    bool IsWriteProtected(std::uint32_t page) const { return writeProtected.at(page); }

    // A Go target: flash, or the RAM the bootloader leaves free.
    bool IsExecutable(std::uint32_t address) const;

    // The STM32 CRC-32 (from 0xFFFFFFFF) of the flash from its start to the
    // highest byte written, padded with 0xFF to whole words; nullopt when
    // nothing has been written since the last whole erase.
    std::optional<std::uint32_t> WrittenFlashCrc() const;
    // STM32 CRC-32 of a readable range whose length is a multiple of 4.
    std::uint32_t Crc(std::uint32_t address, std::uint32_t length) const;

private:
    enum class Area { Flash, Ram, Option, System, None };
    // The area that holds all of [address, address + length).
    Area AreaOf(std::uint32_t address, std::size_t length) const;
    std::uint32_t AreaStart(Area area) const;
    const std::vector<std::uint8_t>& AreaBytes(Area area) const;
    // The page that holds a flash offset.
    std::uint32_t PageOf(std::uint32_t offset) const;

    const Stm32Device& device;
    std::vector<std::uint32_t> pageStarts;  // flash offsets, ascending
    std::vector<bool> writeProtected;
    std::vector<std::uint8_t> flash;
    std::vector<std::uint8_t> ram;     // from 0x20000000
    std::vector<std::uint8_t> option;
    std::vector<std::uint8_t> system;
    std::optional<std::uint32_t> highestWritten;  // flash offset
};

}  // namespace corvane
