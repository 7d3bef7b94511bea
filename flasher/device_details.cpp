/*
 * Formats the chip's identity and option bytes into one buffer and its memory geometry into
 * another, then joins the two. The sizes are worked out from the device's address bounds.
 */
#include "flasher/device_details.h"

#include <cstdio>

namespace corvane {

namespace {

constexpr std::uint32_t kRamBase = 0x20000000;

}  // namespace

std::string DeviceDetailsText(const Stm32Device& device, const Stm32BootloaderStatus& status)
{
    char details[512];
    // The version byte holds one hex digit on each side of the point: 0x31 is shown as 3.1.
    std::snprintf(details, sizeof details,
                  "Device ID: 0x%04x (%s)\r\nBootloader Version: %1X.%1X\r\nOption Byte 1: 0x%02x\r\n"
                  "Option Byte 2: 0x%02x\r\n",
                  static_cast<unsigned>(device.id), device.name, static_cast<unsigned>(status.version >> 4),
                  static_cast<unsigned>(status.version & 0x0F), static_cast<unsigned>(status.option1),
                  static_cast<unsigned>(status.option2));
    char cpu[512];
    // RAM and flash ends are exclusive, so a plain difference is the size: a ramEnd of 0x20005000
    // gives 20. optionEnd is the last address itself, hence the + 1. A device without page sizes
    // shows 0 for the size.
    std::snprintf(cpu, sizeof cpu,
                  "RAM: Up to %dKb  (%d bits reserved by bootloader)\r\nFlash: Up to %dKB (size first sector: %dx%d)\r\n"
                  "Flash: Start address: 0x%08X\r\nFlash: End address: 0x%08X\r\nOption RAM: %d bits\r\n",
                  static_cast<int>((device.ramEnd - kRamBase) >> 10), static_cast<int>(device.ramStart - kRamBase),
                  static_cast<int>((device.flashEnd - device.flashStart) >> 10),
                  static_cast<int>(device.pagesPerSector),
                  static_cast<int>(device.pageSizes.empty() ? 0 : device.pageSizes.front()),
                  static_cast<unsigned>(device.flashStart), static_cast<unsigned>(device.flashEnd),
                  static_cast<int>(device.optionEnd - device.optionStart + 1));
    return std::string(details) + cpu;
}

}  // namespace corvane
