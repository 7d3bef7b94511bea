#include "serial/device_enumerator_linux.h"

#include <libudev.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "serial/port_map.h"
#include "support/debug_trace.h"
#include "support/error_text.h"

namespace corvane {

namespace {

constexpr unsigned kPropertyMask = 0x7;  // port name, friendly name, service name
constexpr unsigned kFriendlyNameProperty = 0x0C;
constexpr unsigned kServiceProperty = 0x04;
constexpr const char* kPortNameProperty = "PortName";
constexpr const char* kTtySubsystem = "tty";
constexpr std::string_view kHardwareTtys[] = {"ttyS", "ttyUSB", "ttyACM"};
constexpr std::string_view kBuiltInUartPrefix = "ttyS";
constexpr std::string_view kUnknownUartType = "0";  // PORT_UNKNOWN: no UART behind the node
constexpr std::string_view kSerialCoreSubsystem = "serial-base";
constexpr std::string_view kByIdFolder = "/dev/serial/by-id/";

struct UdevDeleter {
    void operator()(udev* context) const { udev_unref(context); }
    void operator()(udev_enumerate* enumeration) const { udev_enumerate_unref(enumeration); }
    void operator()(udev_device* device) const { udev_device_unref(device); }
};
using UdevContext = std::unique_ptr<udev, UdevDeleter>;
using UdevEnumeration = std::unique_ptr<udev_enumerate, UdevDeleter>;
using UdevDevice = std::unique_ptr<udev_device, UdevDeleter>;

// The enumeration traces through the framework's plain trace, without the
// time stamp of DebugTrace.
// Traces a libudev failure of a named step; an error number of 0 reports nothing.
void ReportError(int error, const char* step)
{
    if (error == 0) {
        return;
    }
    PlainTrace("libudev error %d (%#X) in %s: %s\n", error, static_cast<unsigned>(error), step,
        ErrorNumberText(error).c_str());
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The driver behind a tty: the one bound to its nearest ancestor, passing
// over the serial core's own port and controller devices; null when none.
const char* DriverOf(udev_device* device)
{
    for (udev_device* at = udev_device_get_parent(device); at != nullptr; at = udev_device_get_parent(at)) {
        const char* subsystem = udev_device_get_subsystem(at);
        if (subsystem != nullptr && std::string_view(subsystem) == kSerialCoreSubsystem) {
            continue;
        }
        if (const char* driver = udev_device_get_driver(at)) {
            return driver;
        }
    }
    return nullptr;
}

// The device node exists (it may not, in a container that sees the
// kernel's devices but not their nodes): a port that cannot be opened is
// not listed.
bool HasDeviceNode(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

std::string Text(const char* value)
{
    return value != nullptr ? std::string(value) : std::string();
}

// The USB device a tty belongs to: its ids and serial number, and the
// tty's by-id link; nullopt for a port that is not on USB.
std::optional<UsbAdapter> UsbAdapterOf(udev_device* tty)
{
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
    if (usb == nullptr) {
        return std::nullopt;
    }
    std::vector<std::string> links;
    udev_list_entry* link = nullptr;
    udev_list_entry_foreach(link, udev_device_get_devlinks_list_entry(tty))
    {
        links.push_back(Text(udev_list_entry_get_name(link)));
    }
    return UsbAdapter{Text(udev_device_get_sysattr_value(usb, "idVendor")),
        Text(udev_device_get_sysattr_value(usb, "idProduct")), Text(udev_device_get_sysattr_value(usb, "serial")),
        SerialByIdLink(links)};
}

// The node a path leads to, links followed; the path itself when it leads nowhere.
std::string NodePath(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// Traces the three properties of one port and lists it.
void AddPort(std::vector<PortDetails>& list, const PortDetails& port, const std::string& service)
{
    PlainTrace(" Property %#X = %s\n", kFriendlyNameProperty, port.port.displayName.c_str());
    PlainTrace(" Property %#X = %s\n", kServiceProperty, service.c_str());
    const std::string comName = "COM" + std::to_string(port.port.comNumber);
    PlainTrace(" Custom property %s = %s\n", kPortNameProperty, comName.c_str());
    list.push_back(port);
}

} // namespace

bool IsHardwareSerialPort(std::string_view sysname, const char* driver, const char* uartType)
{
    bool family = false;
    for (const std::string_view prefix : kHardwareTtys) {
        family = family || StartsWith(sysname, prefix);
    }
    if (!family || driver == nullptr) {
        return false;
    }
    if (StartsWith(sysname, kBuiltInUartPrefix)) {
        return uartType != nullptr && std::string_view(uartType) != kUnknownUartType;
    }
    return true;
}

bool ScanUdevSerialPorts(std::vector<HardwarePort>& ports)
{
    errno = 0;  // libudev leaves its reason in errno, if any
    UdevContext context(udev_new());
    if (!context) {
        ReportError(errno != 0 ? errno : ENOMEM, "udev_new");
        return false;
    }
    UdevEnumeration enumeration(udev_enumerate_new(context.get()));
    if (!enumeration) {
        ReportError(errno != 0 ? errno : ENOMEM, "udev_enumerate_new");
        return false;
    }
    if (const int result = udev_enumerate_add_match_subsystem(enumeration.get(), kTtySubsystem); result < 0) {
        ReportError(-result, "udev_enumerate_add_match_subsystem");
        return false;
    }
    if (const int result = udev_enumerate_scan_devices(enumeration.get()); result < 0) {
        ReportError(-result, "udev_enumerate_scan_devices");
        return false;
    }
    udev_list_entry* item = nullptr;
    udev_list_entry_foreach(item, udev_enumerate_get_list_entry(enumeration.get()))
    {
        UdevDevice device(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(item)));
        if (!device) {
            ReportError(errno, "udev_device_new_from_syspath");  // gone since the scan
            continue;
        }
        const char* sysname = udev_device_get_sysname(device.get());
        const char* driver = DriverOf(device.get());
        if (sysname == nullptr
            || !IsHardwareSerialPort(sysname, driver, udev_device_get_sysattr_value(device.get(), "type"))) {
            continue;
        }
        const std::string node = "/dev/" + std::string(sysname);
        const std::optional<PortMapEntry> port = RealDevicePort(node);
        if (port && HasDeviceNode(node)) {
            ports.push_back({*port, driver, UsbAdapterOf(device.get())});
        }
    }
    return true;
}

std::string SerialByIdLink(const std::vector<std::string>& links)
{
    for (const std::string& link : links) {
        if (StartsWith(link, kByIdFolder) && link.size() > kByIdFolder.size()) {
            return link;
        }
    }
    return "";
}

DeviceEnumerator::DeviceEnumerator() : scan(&ScanUdevSerialPorts)
{
}

DeviceEnumerator::DeviceEnumerator(HardwareScan scan) : scan(std::move(scan))
{
}

bool DeviceEnumerator::EnumDevices(std::vector<std::string>& list)
{
    std::vector<PortDetails> ports;
    const bool complete = Enumerate(ports);
    for (const PortDetails& port : ports) {
        list.push_back(port.port.displayName);
    }
    return complete;
}

bool DeviceEnumerator::EnumPortDetails(std::vector<PortDetails>& list)
{
    return Enumerate(list);
}

bool DeviceEnumerator::Enumerate(std::vector<PortDetails>& list)
{
    PlainTrace("EnumDevices(%#X)\n", kPropertyMask);
    const std::vector<PortMapEntry> map = ReadPortMap();
    std::set<std::uint32_t> mapped;
    for (const PortMapEntry& entry : map) {
        mapped.insert(entry.comNumber);
    }
    std::vector<HardwarePort> hardware;
    bool complete = false;
    {
        // libudev keeps state of its own that it does not guard (its hash
        // seed, drawn at first use): scans from several threads take turns.
        static std::mutex scanTurn;
        const std::lock_guard<std::mutex> turn(scanTurn);
        complete = scan(hardware);
    }
    const std::size_t before = list.size();
    for (const HardwarePort& port : hardware) {
        if (mapped.count(port.port.comNumber) == 0) {
            AddPort(list, {port.port, port.usb}, port.service);
        }
    }
    if (complete) {
        for (PortMapEntry entry : map) {
            // An entry made by hand may lead to a USB adapter's node.
            entry.devicePath = NodePath(entry.devicePath);
            std::optional<UsbAdapter> usb;
            for (const HardwarePort& port : hardware) {
                if (NodePath(port.port.devicePath) == entry.devicePath) {
                    usb = port.usb;
                }
            }
            AddPort(list, {entry, usb}, "");
        }
    }
    PlainTrace(" %d devices found\n", static_cast<int>(list.size() - before));
    return complete;
}

}  // namespace corvane
