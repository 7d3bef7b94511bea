// The port map's display names: the first line of a com<N>.name file, made
// to carry "(COM<N>)" and to name its own port. Each name the map lists must
// be one the --port argument takes and that opens the port it names.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/scratch_port_map.h"
#include "serial/port_map.h"
#include "serial/serial_port.h"
#include "tools/cli/port_argument.h"

using namespace corvane;
using corvane::fuzz::Require;

namespace {

constexpr std::array<std::uint32_t, 4> kComNumbers = {1, 7, 100, 4294967295u};

std::string NamePath(std::uint32_t comNumber)
{
    return fuzz::ScratchPortMap() + "/com" + std::to_string(comNumber) + ".name";
}

// Entries that count: each leads to the slave of a pseudo-terminal this
// process holds open and serves (RegisterPort keeps the entry's lock).
void RegisterEntries()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    Require(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0, "a pseudo-terminal opens");
    const std::string slave = ::ptsname(master);
    for (const std::uint32_t comNumber : kComNumbers) {
        Require(RegisterPort(comNumber, slave, ""), "a map entry registers");
    }
}

void CheckEntry(const PortMapEntry& entry)
{
    const std::string tag = "(COM" + std::to_string(entry.comNumber) + ")";
    Require(entry.displayName.find(tag) != std::string::npos, "a display name carries (COM<N>)");
    Require(entry.displayName.find('\n') == std::string::npos, "a display name is one line");
    Require(SerialPort::ParsePortNumber(entry.displayName) == entry.comNumber, "a display name names its own port");
    Require(ResolveComNumber(entry.comNumber) == entry.devicePath, "a listed port opens its entry");
    std::string portName;
    std::string message;
    Require(cli::PortArgumentProblem(entry.displayName).empty()
            && cli::ResolvePortArgument(entry.displayName, portName, message) && portName == entry.displayName,
        "a listed display name is taken by --port as it is");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::QuietTrace();
    fuzz::ScratchPortMap();
    RegisterEntries();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::uint32_t named = kComNumbers[data[0] % kComNumbers.size()];
    for (const std::uint32_t comNumber : kComNumbers) {
        ::unlink(NamePath(comNumber).c_str());
    }
    std::ofstream(NamePath(named), std::ios::binary)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    const std::vector<PortMapEntry> entries = ReadPortMap();
    Require(entries.size() == kComNumbers.size(), "every registered entry is listed");
    for (const PortMapEntry& entry : entries) {
        CheckEntry(entry);
    }
    return 0;
}
