// How a COM number becomes a Linux device, and the display name of each port.
//
// The port map directory ($XDG_RUNTIME_DIR/corvane-ports, else
// /tmp/corvane-ports-<uid>) holds entries com<N>, symlinks to device nodes,
// each with an optional com<N>.name file whose first line is the display name
// ("Virtual Serial Port (COM<N>)" without it). A COM number without a map
// entry falls back to the real devices: /dev/ttyS<k> is COM<k+1>,
// /dev/ttyUSB<k> COM<k+33>, /dev/ttyACM<k> COM<k+65>.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct PortMapEntry {
    std::uint32_t comNumber = 0;
    std::string displayName;  // always contains "(COM<N>)"
    std::string devicePath;   // the map's symlink, or the real device node
};

// The map directory for this user (not created).
std::string PortMapDirectory();

// The map's entries, in ascending COM order.
std::vector<PortMapEntry> ReadPortMap();

// The COM number and display name of a real device node such as
// /dev/ttyUSB0; nullopt for a node outside the three families.
std::optional<PortMapEntry> RealDevicePort(const std::string& devicePath);

// The device to open for a COM number: the map entry, else the real device
// of that number; nullopt when neither exists.
std::optional<std::string> ResolveComNumber(std::uint32_t comNumber);

// Registers a device in the map under a COM number with a display name
// (creating the directory). Returns false with errno set on failure.
bool RegisterPort(std::uint32_t comNumber, const std::string& devicePath, const std::string& displayName);
// Removes the map entries of a COM number.
void UnregisterPort(std::uint32_t comNumber);
// The first COM number from `from` up without a map entry.
std::uint32_t FirstFreeComNumber(std::uint32_t from);

}  // namespace corvane
