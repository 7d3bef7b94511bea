/*
 * Turns the text given for --port into a name to open, and describes the port it leads to.
 * ResolvePortArgument tries the forms in a fixed order: empty for the default, device path, bare
 * device name, COM<N>, display name. ResolvePortArguments applies it to each argument or takes all
 * USB adapters instead, and SamePortProblem then compares the results by device. No port list is
 * kept between calls, so those that need one enumerate again.
 */
#include "tools/cli/port_argument.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

#include "serial/device_enumerator.h"
#include "serial/serial_port.h"
#include "tools/cli/port_system.h"

namespace corvane::cli {

namespace {

constexpr const char* kListHint = "('corvane ports' lists them)";

bool AllDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// COM<N>, any case: its "COM<N>" form.
std::optional<std::string> ComName(const std::string& argument)
{
    // Three letters and at least one digit are needed, so "com7" becomes "COM7" while "COM" is
    // refused. The digits are kept as typed.
    if (argument.size() < 4) {
        return std::nullopt;
    }
    std::string prefix = argument.substr(0, 3);
    // Taking unsigned char matters: toupper is undefined for a negative char, which a byte above
    // 127 can be.
    std::transform(prefix.begin(), prefix.end(), prefix.begin(), [](unsigned char c) { return std::toupper(c); });
    const std::string digits = argument.substr(3);
    if (prefix != "COM" || !AllDigits(digits)) {
        return std::nullopt;
    }
    return "COM" + digits;
}

// A display name: "(COM<N>)" in it, and that is the port the name opens.
bool IsDisplayName(const std::string& argument)
{
    const std::size_t tag = argument.find("(COM");
    if (tag == std::string::npos) {
        return false;
    }
    const std::size_t close = argument.find(')', tag);
    if (close == std::string::npos) {
        return false;
    }
    // Skips the four characters of "(COM": in "USB Serial Port (COM12)" tag is 16 and close is 22,
    // so two characters from position 20 give "12".
    const std::string digits = argument.substr(tag + 4, close - tag - 4);
    // The order of the tests matters: stoull throws on an empty text and on a number too large for
    // it, and the first two tests rule out both, since ten digits fit in 64 bits.
    return AllDigits(digits) && digits.size() <= 10 && SerialPort::ParsePortNumber(argument) == std::stoull(digits);
}

}  // namespace

// Sorted as text, so "(COM10)" comes before "(COM9)" after the same name. This order decides which
// adapter is the default.
std::vector<std::string> SortedPorts()
{
    std::vector<std::string> ports;
    DeviceEnumerator().EnumDevices(ports);
    std::sort(ports.begin(), ports.end());
    return ports;
}

std::string DefaultPortArgument()
{
    const char* value = std::getenv("CORVANE_PORT");
    return value != nullptr ? value : "";
}

std::vector<std::string> UsbAdapterNames()
{
    std::vector<std::string> adapters;
    for (const std::string& port : SortedPorts()) {
        if (port.find("USB Serial Port") != std::string::npos) {
            adapters.push_back(port);
        }
    }
    return adapters;
}

std::string PortArgumentProblem(const std::string& argument)
{
    if (argument.empty() || IsDevicePath(argument) || !BareDeviceNamePath(argument).empty() || ComName(argument)
        || IsDisplayName(argument)) {
        return "";
    }
    return "'" + argument + "' is not a port: give " + kPortForms + " " + kListHint;
}

bool ResolvePortArgument(const std::string& argument, std::string& portName, std::string& message)
{
    if (argument.empty()) {
        // The variable's value is resolved like a typed argument. It is not empty here, so the
        // call goes only one level deep, and the prefix tells the user that the bad name came from
        // the environment.
        if (const std::string port = DefaultPortArgument(); !port.empty()) {
            if (!ResolvePortArgument(port, portName, message)) {
                message = "CORVANE_PORT: " + message;
                return false;
            }
            return true;
        }
        const std::vector<std::string> adapters = UsbAdapterNames();
        if (adapters.empty()) {
            message = "no USB serial adapter found; name a port with --port ('corvane ports' lists them)";
            return false;
        }
        portName = adapters.front();
        return true;
    }
    if (IsDevicePath(argument)) {
        return ResolveDevicePath(argument, portName, message);
    }
    if (const std::string path = BareDeviceNamePath(argument); !path.empty()) {
        return ResolveDevicePath(path, portName, message);
    }
    if (const std::optional<std::string> com = ComName(argument)) {
        portName = *com;
        return true;
    }
    if (!IsDisplayName(argument)) {
        message = PortArgumentProblem(argument);
        return false;
    }
    portName = argument;
    return true;
}

bool ResolvePortArguments(
    const std::vector<std::string>& arguments, bool all, std::vector<std::string>& portNames, std::string& message)
{
    if (all) {
        portNames = UsbAdapterNames();
        if (portNames.empty()) {
            message = "no USB serial adapter found ('corvane ports' lists the ports present)";
        }
        return !portNames.empty();
    }
    if (arguments.empty()) {
        // The new entry is filled in place. When resolving fails it stays in portNames, so the
        // list is usable only after a true return.
        portNames.emplace_back();
        return ResolvePortArgument("", portNames.back(), message);
    }
    for (const std::string& argument : arguments) {
        portNames.emplace_back();
        if (!ResolvePortArgument(argument, portNames.back(), message)) {
            return false;
        }
    }
    return true;
}

std::string SamePortProblem(const std::vector<std::string>& portNames, const std::vector<std::string>& arguments)
{
    // The lengths differ when no --port was given: one default name against no arguments. The
    // message then quotes the resolved names; otherwise it quotes what the user typed at the same
    // index.
    const std::vector<std::string>& given = arguments.size() == portNames.size() ? arguments : portNames;
    std::vector<std::string> devices;
    for (const std::string& name : portNames) {
        devices.push_back(DeviceOf(name));
    }
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // Looking only at earlier entries compares each pair once and never a name with itself.
        for (std::size_t j = 0; j < i; ++j) {
            if (devices[i] == devices[j]) {
                return "--port: '" + given[j] + "' and '" + given[i] + "' name the same port";
            }
        }
    }
    return "";
}

std::string SeveralAdaptersProblem(const std::vector<std::string>& adapters)
{
    std::string text = "more than one USB serial adapter is present; name the port with --port (or CORVANE_PORT):";
    for (const std::string& adapter : adapters) {
        text += "\n  " + adapter;
    }
    return text;
}

std::optional<PortDetails> DetailsOfPort(const std::string& portName)
{
    std::vector<PortDetails> ports;
    DeviceEnumerator().EnumPortDetails(ports);
    return DetailsOfPort(portName, ports);
}

// A device path is matched by the device it leads to, so a link and its target count as the same
// port; other names are matched by COM number. Only the value for the chosen kind is computed, and
// the first match wins.
std::optional<PortDetails> DetailsOfPort(const std::string& portName, const std::vector<PortDetails>& ports)
{
    const bool path = IsDevicePath(portName);
    const std::string device = path ? DeviceOf(portName) : std::string();
    const std::uint32_t comNumber = path ? 0 : SerialPort::ParsePortNumber(portName);
    for (const PortDetails& details : ports) {
        if (path ? DeviceOf(details.port.devicePath) == device : details.port.comNumber == comNumber) {
            return details;
        }
    }
    return std::nullopt;
}

std::string PortLine(const std::string& portName, const std::optional<PortDetails>& details)
{
    if (!details) {
        return "port: " + portName;
    }
    return "port: " + details->port.displayName + " " + details->port.devicePath;
}

std::string RecoveryPortArgument(const std::string& given, const std::optional<PortDetails>& details)
{
    if (details && details->usb && !details->usb->byIdPath.empty()) {
        return details->usb->byIdPath;
    }
    return given;
}

}  // namespace corvane::cli
