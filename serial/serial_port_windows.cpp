// SerialPort on the Win32 communications interface: the COM number of the
// name opens \\.\COM<n>.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "serial/serial_device_windows.h"
#include "serial/serial_port.h"
#include "support/debug_trace.h"
#include "support/error_text.h"

namespace corvane {

namespace {

// The device itself; a trailing backslash would name a path inside it,
// which not every system opens (Wine refuses it).
std::string DevicePath(std::uint32_t portNumber)
{
    // Unescaped, port 12 gives \\.\COM12. The prefix is required for numbers above 9, which plain
    // COM names do not reach.
    return "\\\\.\\COM" + std::to_string(portNumber);
}

// Keeps the low 32 bits of the handle, enough for the %08X in the trace; the result is not meant
// to be turned back into a handle.
unsigned HandleValue(HANDLE handle)
{
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(handle));
}

} // namespace

SerialPort::SerialPort() = default;

SerialPort::~SerialPort()
{
    Close();
}

// Opens the device, then configures it step by step, and records the new settings only when the
// last step has succeeded. Whatever fails, the port ends up closed, with error holding the
// system's code.
bool SerialPort::Open(const char* caller, const std::string& name, std::uint32_t newBaudRate, std::int32_t newDataBits,
    std::int32_t newStopBits, std::int32_t newParity, bool newFlowControl, std::uint32_t& error)
{
    // Comes first because the device is not shared: a change of settings reopens the same port,
    // which its own old handle would block.
    Close();
    error = 0;
    const std::string requestedName = name; // may be portName itself
    const std::string path = DevicePath(ParsePortNumber(requestedName));
    DebugTrace(true, "SerialPort::Open() - %s - opening comm port %s.\n", caller, path.c_str());

    // Held locally until the open succeeds, so a failure here leaves device null and open false.
    auto opened = std::make_unique<SerialDevice>();
    DWORD failure = 0;
    if (!opened->Open(path, failure)) {
        error = failure;
        ::SetLastError(failure);
        DebugTrace(true, "SerialPort::Open() - CreateFile failed on: %s, reason: %s.\n", requestedName.c_str(),
            LastErrorText().c_str());
        return false;
    }
    // From here on the port counts as open, so a failing step has to leave through FailOpen, which
    // closes it again.
    device = std::move(opened);
    open = true;
    DebugTrace(true, "SerialPort::Open() - Opened: %s @ %u on handle: 0x%08X.", path.c_str(), newBaudRate,
        HandleValue(device->Handle()));
    // Set before the configuring steps because FailOpen names the port in its trace.
    portName = requestedName;

    if (!device->SizeQueues(failure)) {
        return FailOpen(nullptr, static_cast<int>(failure), error);
    }
    if (!device->SetEventMask(failure)) {
        return FailOpen(
            "SerialPort::Open() - SetCommMask failed on: %s, reason: %s.\n", static_cast<int>(failure), error);
    }
    // Must come before ApplyState, which changes only some fields of the settings read here.
    if (!device->ReadState(failure)) {
        return FailOpen(
            "SerialPort::Open() - GetCommState() failed on: %s, reason: %s.\n", static_cast<int>(failure), error);
    }
    if (!device->ApplyState(newBaudRate, newDataBits, newStopBits, newParity, newFlowControl, failure)) {
        return FailOpen(
            "SerialPort::Open() - SetCommState() failed on: %s, reason: %s.\n", static_cast<int>(failure), error);
    }
    // Uses the new rate, since the time a write is allowed depends on it.
    if (!device->SetTimeouts(newBaudRate, failure)) {
        return FailOpen(
            "SerialPort::Open() - SetCommTimeouts() failed on: %s, reason: %s.\n", static_cast<int>(failure), error);
    }
    baudRate = newBaudRate;
    dataBits = newDataBits;
    stopBits = newStopBits;
    parity = newParity;
    flowControl = newFlowControl;
    return true;
}

// A format must hold two %s, for the port name and then the reason.
bool SerialPort::FailOpen(const char* format, int failure, std::uint32_t& error)
{
    error = static_cast<std::uint32_t>(failure);
    // LastErrorText is given no code, so the failure is put back as the thread's last error just
    // before it runs.
    if (format != nullptr) {
        ::SetLastError(static_cast<DWORD>(failure));
        DebugTrace(true, format, portName.c_str(), LastErrorText().c_str());
    }
    Close();
    return false;
}

bool SerialPort::Write(const void* buffer, std::uint32_t length)
{
    if (!device) {
        return false;
    }
    DWORD failure = 0;
    bool hungUp = false;
    if (!device->Write(buffer, length, failure, hungUp)) {
        // Only a vanished device closes the port; after another failure, such as a time-out, it
        // stays open.
        if (hungUp) {
            CloseGoneDevice();
        }
        return false;
    }
    return true;
}

} // namespace corvane
