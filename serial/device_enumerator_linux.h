// Lists the serial ports present by their display names: the hardware ports
// udev knows of, and the port map's entries. Linux only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/port_details.h"
#include "serial/port_map.h"

namespace corvane {

// A serial port of the machine's own hardware: its entry as the port map's
// fallback names it, the driver behind it (traced as its service), and the
// USB adapter it belongs to, if any.
struct HardwarePort {
    PortMapEntry port;
    std::string service;
    std::optional<UsbAdapter> usb;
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
