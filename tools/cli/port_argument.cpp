#include "tools/cli/port_argument.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "serial/device_enumerator.h"
#include "serial/port_map.h"

namespace corvane::cli {

namespace {

std::string CanonicalPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

bool FindDevicePath(const std::string& path, std::string& displayName)
{
    const std::string target = CanonicalPath(path);
    for (const PortMapEntry& entry : ReadPortMap()) {
        if (entry.devicePath == path || CanonicalPath(entry.devicePath) == target) {
            displayName = entry.displayName;
            return true;
        }
    }
    if (const auto real = RealDevicePort(target)) {
        displayName = real->displayName;
        return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> SortedPorts()
{
    std::vector<std::string> ports;
    DeviceEnumerator().EnumDevices(ports);
    std::sort(ports.begin(), ports.end());
    return ports;
}

bool ResolvePortArgument(const std::string& argument, std::string& displayName, std::string& message)
{
    if (argument.empty()) {
        for (const std::string& port : SortedPorts()) {
            if (port.find("USB Serial Port") != std::string::npos) {
                displayName = port;
                return true;
            }
        }
        message = "no USB serial adapter found; name a port with --port ('corvane ports' lists them)";
        return false;
    }
    if (argument.front() == '/') {
        if (FindDevicePath(argument, displayName)) {
            return true;
        }
        message = argument + " is not a serial port this tool knows ('corvane ports' lists them)";
        return false;
    }
    displayName = argument;
    return true;
}

}  // namespace corvane::cli
