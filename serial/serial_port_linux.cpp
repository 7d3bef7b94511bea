// SerialPort on a Linux tty: COM numbers become devices through the port
// map, and a device path opens that device.
#include <cerrno>
#include <optional>

#include "serial/port_map.h"
#include "serial/serial_device.h"
#include "serial/serial_port.h"
#include "support/debug_trace.h"

namespace corvane {

namespace {

bool IsDevicePath(const std::string& name) { return !name.empty() && name.front() == '/'; }

}  // namespace

SerialPort::SerialPort() = default;

SerialPort::~SerialPort() { Close(); }

bool SerialPort::Open(const char* caller, const std::string& name, std::uint32_t newBaudRate,
                      std::int32_t newDataBits, std::int32_t newStopBits, std::int32_t newParity,
                      bool newFlowControl, std::uint32_t& error)
{
    Close();
    error = 0;
    const std::string requestedName = name;  // may be portName itself
    std::optional<std::string> path;
    std::string pathText;
    if (IsDevicePath(requestedName)) {
        path = requestedName;  // that device, whatever COM number the map gives to another
        pathText = requestedName;
    } else {
        const std::uint32_t number = ParsePortNumber(requestedName);
        path = ResolveComNumber(number);
        pathText = path ? *path : "COM" + std::to_string(number) + " (no device)";
    }
    DebugTrace(true, "SerialPort::Open() - %s - opening comm port %s.\n", caller, pathText.c_str());

    auto opened = std::make_unique<SerialDevice>();
    int failure = ENOENT;
    if (!path || !opened->Open(*path, failure)) {
        error = static_cast<std::uint32_t>(failure);
        DebugTrace(true, "SerialPort::Open() - CreateFile failed on: %s, reason: %s.\n", requestedName.c_str(),
                   DeviceErrorText(failure).c_str());
        return false;
    }
    device = std::move(opened);
    open = true;
    DebugTrace(true, "SerialPort::Open() - Opened: %s @ %u on handle: 0x%08X.", pathText.c_str(), newBaudRate,
               static_cast<unsigned>(device->Descriptor()));
    portName = requestedName;

    // The kernel sizes its own queues and has no event mask or read
    // time-outs to set: each read attempt polls for about a millisecond.
    if (!device->ReadSettings(failure)) {
        return FailOpen("SerialPort::Open() - GetCommState() failed on: %s, reason: %s.\n", failure, error);
    }
    if (!device->ApplySettings(newBaudRate, newDataBits, newStopBits, newParity, newFlowControl, failure)) {
        return FailOpen("SerialPort::Open() - SetCommState() failed on: %s, reason: %s.\n", failure, error);
    }
    baudRate = newBaudRate;
    dataBits = newDataBits;
    stopBits = newStopBits;
    parity = newParity;
    flowControl = newFlowControl;
    return true;
}

bool SerialPort::FailOpen(const char* format, int failure, std::uint32_t& error)
{
    error = static_cast<std::uint32_t>(failure);
    DebugTrace(true, format, portName.c_str(), DeviceErrorText(failure).c_str());
    Close();
    return false;
}

bool SerialPort::Write(const void* buffer, std::uint32_t length)
{
    if (!device) {
        return false;
    }
    int failure = 0;
    bool hungUp = false;
    if (!device->Write(buffer, length, failure, hungUp)) {
        if (hungUp) {
            CloseGoneDevice();
        }
        return false;
    }
    return true;
}

}  // namespace corvane
