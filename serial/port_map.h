// How a COM number becomes a Linux device, and the display name of each port.
//
// The port map directory ($XDG_RUNTIME_DIR/corvane-ports, else
// /tmp/corvane-ports-<uid>) holds entries com<N>, symlinks to device nodes,
// each with an optional com<N>.name file whose first line is the display name
// ("Virtual Serial Port (COM<N>)" without it, or when the line would be taken
// for a device path or holds control characters). Only canonical names count:
// com7 is COM7, com07 is nothing. A COM number without a map entry falls back
// to the real devices: /dev/ttyS<k> is COM<k+1>, /dev/ttyUSB<k> COM<k+33>,
// /dev/ttyACM<k> COM<k+65>.
//
// The rule that keeps the map from outliving its processes: a process that
// registers an entry holds an exclusive flock on com<N>.lock beside it for as
// long as it serves the port (RegisterPort takes it, UnregisterPort or the
// end of the process lets it go). An entry that leads to a pseudo-terminal
// counts only while someone holds that lock; otherwise the pty number may
// already belong to another program, so the entry is not listed, not opened
// (the COM number falls back as if the entry were missing), and the next
// registration of its number replaces it. An entry made by hand that leads to
// a real serial device needs no lock. An entry whose target is not a terminal
// never counts.
//
// The map is only used while its directory is a real directory of this user
// that no one else can write to; PortMapDirectoryProblem says why it is not.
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

// Why the map directory cannot be used ("it is a symbolic link", "it belongs
// to another user (uid 1001)", ...); empty when it can, or does not exist yet.
std::string PortMapDirectoryProblem();

// The entries that count, in ascending COM order.
std::vector<PortMapEntry> ReadPortMap();

// The COM number and display name of a real device node such as
// /dev/ttyUSB0; nullopt for a node outside the three families.
std::optional<PortMapEntry> RealDevicePort(const std::string& devicePath);

// The device to open for a COM number: the map entry when it counts, else
// the real device of that number; nullopt when neither exists.
std::optional<std::string> ResolveComNumber(std::uint32_t comNumber);

// The COM number of a path inside the map directory named like an entry
// (.../corvane-ports/com7 gives 7); nullopt for any other path.
std::optional<std::uint32_t> MapEntryNumber(const std::string& path);

// Registers a device in the map under a COM number with a display name
// (creating the directory), and holds the entry's lock until UnregisterPort
// or the end of the process. Returns false with errno set on failure: EBUSY
// when another process holds the number's lock, EPERM when the directory
// cannot be used.
bool RegisterPort(std::uint32_t comNumber, const std::string& devicePath, const std::string& displayName);
// Removes the map entry of a COM number and lets its lock go; an entry that
// another running process serves is left alone.
void UnregisterPort(std::uint32_t comNumber);
// The first COM number from `from` up that neither a counting entry nor a
// held lock takes.
std::uint32_t FirstFreeComNumber(std::uint32_t from);

}  // namespace corvane
