// Lists the serial ports present by their display names, through SetupAPI:
// the friendly name of each present device with the COM port interface.
// Windows only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "serial/port_details.h"

namespace corvane {

struct SetupApi;

class DeviceEnumerator {
public:
    // Asks the system's SetupAPI.
    DeviceEnumerator();
    // Asks these functions instead.
    explicit DeviceEnumerator(const SetupApi& api);
    ~DeviceEnumerator();
    DeviceEnumerator(const DeviceEnumerator&) = delete;
    DeviceEnumerator& operator=(const DeviceEnumerator&) = delete;

    // Appends the friendly name of each device (empty when it cannot be
    // read) to the list, which it does not clear, in the order of the
    // device set. True when the enumeration ran to its end, false when it
    // stopped on an error. Each step is traced without time stamps, each
    // failure with the system's text.
    bool EnumDevices(std::vector<std::string>& list);
    // The same ports in the same order, each with the COM number its
    // friendly name tags and the device opened for it (\\.\COM<N>); those
    // whose name tags no COM number are left out. USB adapter details are
    // not read here. Appended, as by EnumDevices.
    bool EnumPortDetails(std::vector<PortDetails>& list);

private:
    std::unique_ptr<SetupApi> api;
};

} // namespace corvane
