/*
 * Implements the parts of SerialPort that do not depend on the platform: name parsing, changes of
 * settings, timed reads, purging and closing. A change of settings compares the request with the
 * stored values and, if they differ, reopens the port through Open. Both Read methods and
 * PurgeReceiveBuffer fetch bytes through Attempt, which closes the port when the device has hung
 * up. The port can therefore close in the middle of a read, which is why the read loops ask IsOpen
 * again after each attempt.
 */
#include "serial/serial_port.h"

#include <algorithm>
#include <limits>

#include "support/debug_trace.h"

#if defined(_WIN32)
#include "serial/serial_device_windows.h"
#else
#include "serial/serial_device.h"
#endif

namespace corvane {

namespace {

// Indexed by parity code, so the order must match kParityNone (0) to kParitySpace (4).
constexpr const char* kParityNames[] = {"None", "Odd", "Even", "Mark", "Space"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Takes the first run of digits after the first "COM", so "Adapter (COM12)" gives 12. A name
// without "COM", or without digits after it, gives 0.
std::uint32_t SerialPort::ParsePortNumber(const std::string& name)
{
    const std::size_t com = name.find("COM");
    if (com == std::string::npos) {
        return 0;
    }
    std::size_t at = com + 3;
    while (at < name.size() && !IsDigit(name[at])) {
        ++at;
    }
    // Saturates rather than wrapping round to some other, existing port.
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t number = 0;
    for (; at < name.size() && IsDigit(name[at]); ++at) {
        // The old value is at most 4294967295, so ten times that plus a digit fits 64 bits before
        // the limit is applied: "COM4294967296" gives 4294967295.
        number = std::min(kMost, number * 10 + static_cast<std::uint64_t>(name[at] - '0'));
    }
    return static_cast<std::uint32_t>(number);
}

const char* SerialPort::ParityName(std::int32_t parity)
{
    // Guards the array index below against codes outside 0 to 4.
    if (parity < kParityNone || parity > kParitySpace) {
        return "Unknown";
    }
    return kParityNames[parity];
}

bool SerialPort::IsOpen() const { return open; }

// Leaves both outputs untouched when the port is closed.
bool SerialPort::GetOpenSettings(std::string& name, std::uint32_t& baud) const
{
    if (!IsOpen()) {
        return false;
    }
    name = portName;
    baud = baudRate;
    return true;
}

bool SerialPort::ChangeBaudRate(const char* caller, std::uint32_t newBaudRate, std::uint32_t& error)
{
    if (newBaudRate == baudRate) {
        return true;
    }
    DebugTrace(true, "SerialPort::ChangeBaudRate() - Changing baud rate to %u on %s.\n", newBaudRate,
               portName.c_str());
    // Open closes the port before it tries the new settings, so a failed change leaves it closed.
    // The stored settings are passed by value, and portName is copied by Open before it is
    // assigned.
    return Open(caller, portName, newBaudRate, dataBits, stopBits, parity, flowControl, error);
}

bool SerialPort::ChangeBaudRateAndParity(const char* caller, std::uint32_t newBaudRate, std::int32_t newParity,
                                         std::uint32_t& error)
{
    if (newBaudRate == baudRate && newParity == parity) {
        return true;
    }
    DebugTrace(true, "SerialPort::ChangeBaudRateAndParity() - Changing baud rate to %u and parity to %s on %s.\n",
               newBaudRate, ParityName(newParity), portName.c_str());
    return Open(caller, portName, newBaudRate, dataBits, stopBits, newParity, flowControl, error);
}

bool SerialPort::ChangeParity(const char* caller, std::int32_t newParity, std::uint32_t& error)
{
    if (newParity == parity) {
        return true;
    }
    DebugTrace(true, "SerialPort::ChangeParity() - Changing parity to: %s on %s.\n", ParityName(newParity),
               portName.c_str());
    return Open(caller, portName, baudRate, dataBits, stopBits, newParity, flowControl, error);
}

bool SerialPort::ChangeSettings(const char* caller, std::uint32_t newBaudRate, std::int32_t newDataBits,
                                std::int32_t newStopBits, std::int32_t newParity, bool newFlowControl,
                                std::uint32_t& error)
{
    if (newBaudRate == baudRate && newDataBits == dataBits && newStopBits == stopBits && newParity == parity &&
        newFlowControl == flowControl) {
        return true;
    }
    DebugTrace(true, "SerialPort::ChangeSettings() - Changing settings on %s, baud rate: %u.\n", portName.c_str(),
               newBaudRate);
    return Open(caller, portName, newBaudRate, newDataBits, newStopBits, newParity, newFlowControl, error);
}

void SerialPort::CloseGoneDevice()
{
    DebugTrace(true, "SerialPort::Close() - Device gone on: %s, closing.\n", portName.c_str());
    Close();
}

bool SerialPort::Read(std::uint8_t& byte, std::uint32_t timeoutMs)
{
    if (!IsOpen()) {
        DebugTrace(true, "SerialPort::Read() - Port not open.\n");
        return false;
    }
    const std::uint64_t deadline = ElapsedMilliseconds() + timeoutMs;
    for (;;) {
        if (Attempt(&byte, 1) == 1) {
            return true;
        }
        // The attempt may have closed the port, and waiting on would then bring nothing until the
        // deadline. Each attempt on a quiet line waits about a millisecond, which keeps the loop
        // from spinning.
        if (timeoutMs == 0 || !IsOpen() || ElapsedMilliseconds() > deadline) {
            return false;
        }
    }
}

std::uint32_t SerialPort::Read(void* buffer, std::uint32_t length, std::uint32_t timeoutMs)
{
    if (!IsOpen()) {
        return 0;
    }
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::uint32_t count = 0;
    const std::uint64_t deadline = ElapsedMilliseconds() + timeoutMs;
    do {
        // Appends behind what has already arrived: with 10 bytes wanted and 4 received, the next
        // attempt asks for 6 at offset 4. The body runs before the test, so time-out 0 still makes
        // one attempt, and a hang-up or the deadline returns the partial count.
        count += Attempt(bytes + count, length - count);
    } while (timeoutMs != 0 && count < length && IsOpen() && ElapsedMilliseconds() <= deadline);
    return count;
}

namespace {

// The most one purge discards: a line that never pauses would otherwise hold
// the caller for as long as it streams. What is left waits for the next read.
constexpr std::uint32_t kPurgeLimitBytes = 4096;
constexpr std::uint64_t kPurgeLimitMs = 20;

} // namespace

void SerialPort::PurgeReceiveBuffer()
{
    const std::uint64_t end = ElapsedMilliseconds() + kPurgeLimitMs;
    std::uint8_t byte = 0;
    // Bytes are taken singly so that each can be traced. The first attempt that brings nothing
    // ends the purge, whether the line is quiet or the device has gone.
    for (std::uint32_t purged = 0; purged < kPurgeLimitBytes && ElapsedMilliseconds() < end; ++purged) {
        if (Attempt(&byte, 1) != 1) {
            return;
        }
        DebugTrace(true, "SerialPort::PurgeReceiveBuffer() - Purging 0x%02X\n", byte);
    }
}

void SerialPort::Close()
{
    // Cleared before the device is destroyed, so another thread asking IsOpen does not see an open
    // port while its device is being torn down.
    open = false;
    device.reset();
}

// Returns 0 for a quiet line, a failed read and a hang-up alike; only the hang-up closes the port.
// CloseGoneDevice destroys the device, so it must not be used after that call.
std::uint32_t SerialPort::Attempt(void* buffer, std::uint32_t length)
{
    if (!device) {
        return 0;
    }
    const ReadAttempt attempt = device->Read(buffer, length);
    if (attempt.outcome == ReadOutcome::HungUp) {
        CloseGoneDevice();
        return 0;
    }
    return attempt.outcome == ReadOutcome::Data ? static_cast<std::uint32_t>(attempt.count) : 0;
}

void SerialPort::DiscardInput()
{
    if (!device) {
        return;
    }
    // Goes straight to the device instead of through Attempt, so a stream that never pauses cannot
    // prolong it.
    const std::size_t count = device->DiscardInput();
    DebugTrace(true, "SerialPort::DiscardInput() - Discarded %zu bytes waiting on %s.\n", count, portName.c_str());
}

}  // namespace corvane
