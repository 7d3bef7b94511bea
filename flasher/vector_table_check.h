// The check of a program image against the chip it is about to be written
// to, before anything is erased: the image starts with the Cortex-M vector
// table at its lowest address (the flash start for a raw binary; above it
// for a program started by a resident boot loader), whose first word (the
// initial stack pointer) must lie in the chip's RAM and whose second (the
// reset handler) must be Thumb code (odd) within the image in the chip's
// flash. An image that fails it would not start.
#pragma once

#include <cstdint>
#include <string>

#include "flasher/stm32_device.h"

namespace corvane {

// RAM starts here on every chip of the device table.
inline constexpr std::uint32_t kStm32RamBase = 0x20000000;

// True when the vector table of the image of size bytes placed from start on
// suits the chip. Otherwise finding says what is wrong, with the values and
// the ranges they must lie in (a sentence without its full stop).
bool CheckVectorTable(const Stm32Device& device, std::uint32_t start, const std::uint8_t* image, std::uint32_t size,
    std::string& finding);

} // namespace corvane
