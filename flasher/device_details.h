// What is known of the chip behind the bootloader, as the user is shown it.
#pragma once

#include <string>

#include "flasher/stm32_device.h"
#include "flasher/stm32_flasher.h"

namespace corvane {

// Lines ended by CR LF: device id and name, bootloader version, option bytes,
// RAM, flash and option-byte geometry.
std::string DeviceDetailsText(const Stm32Device& device, const Stm32BootloaderStatus& status);

}  // namespace corvane
