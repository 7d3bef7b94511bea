/*
 * Turns what the user typed for a port into a name to open, and failures into text with advice.
 * IsDevicePath and BareDeviceNamePath look only at the spelling; ResolveDevicePath then asks the
 * port map and the file system, in that order, and yields either COM<N> or a terminal's path.
 * DeviceOf goes from such a name to the node behind it, so that two names can be compared. No port
 * is opened here and no state is kept between calls.
 */
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "serial/port_map.h"
#include "serial/serial_port.h"
#include "serial/terminal_device.h"
#include "support/error_text.h"
#include "tools/cli/port_system.h"

namespace corvane::cli {

namespace {

constexpr const char* kPathListHint = "('corvane ports' lists them)";

bool ResolvePath(const std::string& path, std::string& portName, std::string& message)
{
    // The map is asked first: a path that is one of its entries becomes COM<N> and gets no stat or
    // terminal check here.
    if (const std::optional<std::uint32_t> comNumber = MapEntryNumber(path)) {
        portName = "COM" + std::to_string(*comNumber); // through the map, under its rule
        return true;
    }
    struct stat node { };
    // stat follows links, so a link to a terminal passes the check below, and portName keeps the
    // link's own path.
    if (::stat(path.c_str(), &node) != 0) {
        message = path + ": " + ErrorNumberText(errno) + " " + kPathListHint;
        return false;
    }
    if (!IsTerminalNode(node)) {
        message = path + " is not a serial port (not a terminal device) " + kPathListHint;
        return false;
    }
    portName = path;
    return true;
}

} // namespace

const char* const kPortOptionHelp
    = "Port: a display name, COM<N>, a device path or a device name such as ttyUSB0 (default: $CORVANE_PORT, "
      "else the first USB serial adapter, but config set, config defaults, config apply, flash and unprotect will "
      "not choose between several); monitor, find, flash, verify, config get and config apply take it more than "
      "once";
const char* const kPortForms
    = "a display name such as 'USB Serial Port (COM5)', COM<N>, a device path, or a device name such as ttyUSB0";

bool IsDevicePath(const std::string& argument)
{
    return argument.rfind('/', 0) == 0 || argument.rfind("./", 0) == 0 || argument.rfind("../", 0) == 0;
}

std::string BareDeviceNamePath(const std::string& argument)
{
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (argument.rfind("tty", 0) != 0) {
        return "";
    }
    std::size_t at = 3;
    const std::size_t lettersFrom = at;
    while (at < argument.size() && isLetter(argument[at])) {
        ++at;
    }
    const std::size_t digitsFrom = at;
    while (at < argument.size() && isDigit(argument[at])) {
        ++at;
    }
    // "ttyUSB0" has letters from 3 to 6 and digits from 6 to 7, its full length, so it gives
    // /dev/ttyUSB0. "tty1" has no letters and "ttyUSB0x" goes on after its digits: both give
    // nothing.
    const bool named = digitsFrom > lettersFrom && at > digitsFrom && at == argument.size();
    return named ? "/dev/" + argument : "";
}

bool ResolveDevicePath(const std::string& argument, std::string& portName, std::string& message)
{
    // Dots are folded as text, without following links: in /dev, "./ttyS0" becomes /dev/ttyS0.
    return ResolvePath(std::filesystem::absolute(argument).lexically_normal().string(), portName, message);
}

std::string DeviceOf(const std::string& portName)
{
    std::string path = portName;
    if (!IsDevicePath(portName)) {
        const std::uint32_t comNumber = SerialPort::ParsePortNumber(portName);
        const std::optional<std::string> device = ResolveComNumber(comNumber);
        if (!device) {
            // Rebuilt from the number, so that differently spelled names with one number still
            // compare equal.
            return "COM" + std::to_string(comNumber);
        }
        path = *device;
    }
    char resolved[PATH_MAX];
    // realpath fails when the node is gone; the unresolved path then stands for the device.
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

std::string OpenFailureText(const std::string& errorText)
{
    std::string text = errorText;
    if (text.find("Permission denied") != std::string::npos) {
        text += " Is the user in the 'dialout' group? (sudo usermod -aG dialout $USER, then log in again)";
    } else if (text.find("No such file or directory") != std::string::npos) {
        text += " ('corvane ports' lists the ports present)";
        if (const std::string problem = PortMapDirectoryProblem(); !problem.empty()) {
            text += "; the port map " + PortMapDirectory() + " is not used: " + problem;
        }
    }
    return text;
}

std::string PortListProblem()
{
    // The ports of a map that cannot be trusted are missing from the list.
    if (const std::string problem = PortMapDirectoryProblem(); !problem.empty()) {
        return "the port map " + PortMapDirectory() + " is not used: " + problem
            + "; the ports registered there are not listed";
    }
    return "";
}

} // namespace corvane::cli
