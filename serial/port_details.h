// A port present as `corvane ports -v` lists it: its COM number, display
// name and device, and the USB adapter behind it when the system tells.
#pragma once

#include <optional>
#include <string>

#include "serial/port_map.h"

namespace corvane {

// What the machine tells of the USB adapter behind a port, so that a COM
// number can be matched to the adapter in the installer's hand.
struct UsbAdapter {
    std::string vendorId; // four hexadecimal digits, e.g. "0403"
    std::string productId; // e.g. "6001"
    std::string serialNumber; // empty when the adapter reports none
    std::string byIdPath; // its /dev/serial/by-id link; empty when udev made none

    bool operator==(const UsbAdapter&) const = default;
};

// One port present, as listed with its details.
struct PortDetails {
    PortMapEntry port; // devicePath is the device node itself (a map entry's link followed)
    std::optional<UsbAdapter> usb; // also for a map entry that leads to a USB adapter's node
};

} // namespace corvane
