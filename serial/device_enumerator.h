// Lists the serial ports present by their display names.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A serial port of the machine's own hardware: its entry as the port map's
// fallback names it, the driver behind it (traced as its service), and the
// USB adapter it belongs to, if any.
struct HardwarePort {
    PortMapEntry port;
    std::string service;
    std::optional<UsbAdapter> usb;
};

// One port present, as listed with its details.
struct PortDetails {
    PortMapEntry port; // devicePath is the device node itself (a map entry's link followed)
    std::optional<UsbAdapter> usb; // also for a map entry that leads to a USB adapter's node
};

// Finds the hardware ports, appending them in the order found; false when the
// search could not run to its end.
using HardwareScan = std::function<bool(std::vector<HardwarePort>& ports)>;

// Whether a tty is a serial port backed by hardware: a ttyUSB or ttyACM node
// with a driver behind it, or a ttyS node with a driver and a UART type other
// than unknown ("0", the type of the placeholder nodes the 8250 driver
// registers for ports that are not there). A null driver or type is none.
bool IsHardwareSerialPort(std::string_view sysname, const char* driver, const char* uartType);

// The hardware ports udev knows of whose device nodes exist.
bool ScanUdevSerialPorts(std::vector<HardwarePort>& ports);

// The link under /dev/serial/by-id/ among a device node's links; empty when
// there is none.
std::string SerialByIdLink(const std::vector<std::string>& links);

class DeviceEnumerator {
public:
    // Finds the hardware ports through udev.
    DeviceEnumerator();
    // Finds them with the given scan instead.
    explicit DeviceEnumerator(HardwareScan scan);

    // Appends one display name per port present (the hardware ports whose COM
    // number the port map does not take, then the port map's entries) to the
    // list, which it does not clear. True when the enumeration ran to its end.
    bool EnumDevices(std::vector<std::string>& list);
    // The same ports in the same order, each with its COM number, device
    // node and USB adapter; appended, as by EnumDevices.
    bool EnumPortDetails(std::vector<PortDetails>& list);

private:
    bool Enumerate(std::vector<PortDetails>& list);

    HardwareScan scan;
};

} // namespace corvane
