// Lists the serial ports present by their display names.
#pragma once

#include <string>
#include <vector>

namespace corvane {

class DeviceEnumerator {
public:
    // Appends one display name per port present (tty devices that exist as
    // hardware, USB and ACM adapters, and the port map's entries) to the
    // list, which it does not clear. True when the enumeration ran to its end.
    bool EnumDevices(std::vector<std::string>& list);
};

}  // namespace corvane
