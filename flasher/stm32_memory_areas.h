// The memory areas of a chip that its bootloader can read, by the device
// table: the flash, the RAM, the system memory and the option bytes; and the
// range a read of the chip's memory covers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "flasher/stm32_device.h"

namespace corvane {

struct Stm32MemoryArea {
    const char* name; // "flash", "RAM", "system memory", "option bytes"
    std::uint32_t start;
    std::uint64_t end; // exclusive
};

// In that order; a chip without option bytes in the table has no such area.
std::vector<Stm32MemoryArea> MemoryAreas(const Stm32Device& device);

struct MemoryRange {
    std::uint32_t address = 0;
    std::uint32_t length = 0;
};

// The range to read: without an address and a size the whole flash; with an
// address alone from there to the end of its area; with a size alone that
// many bytes from the flash start; with both, exactly those. The range must
// lie within one area. False with problem set (a sentence without its full
// stop) otherwise, or for a size of 0.
bool ResolveMemoryRange(const Stm32Device& device, std::optional<std::uint32_t> address,
    std::optional<std::uint32_t> size, MemoryRange& range, std::string& problem);

} // namespace corvane
