// The Win32 communications device under a SerialPort: opened without
// sharing, driver queues of 4096 bytes, line settings with every handshake
// off, reads that return what has arrived or nothing after about a
// millisecond, writes bounded in time. Windows only; every Win32 call goes
// through the CommApi in use.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "serial/read_attempt.h"

namespace corvane {

class SerialDevice {
public:
    static constexpr DWORD kQueueBytes = 4096;
    static constexpr DWORD kStateLength = 28; // the DCB's own size, as DCBlength gives it

    SerialDevice() = default;
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Each step of the opening, in this order; false with the system's error
    // code. The device itself: for reading and writing, not shared, only if
    // it exists, synchronous.
    bool Open(const std::string& path, DWORD& error);
    // The driver's input and output queues.
    bool SizeQueues(DWORD& error);
    // Line errors as the only events; none is ever waited for.
    bool SetEventMask(DWORD& error);
    // The line's settings as the driver has them, the base ApplyState changes.
    bool ReadState(DWORD& error);
    // The settings of MakeLineState; a driver that reports other values
    // afterwards (one that rounds a speed it cannot run at) fails with
    // ERROR_INVALID_PARAMETER. Parity is not compared: a line may run it
    // without reporting it.
    bool ApplyState(std::uint32_t baudRate, std::int32_t dataBits, std::int32_t stopBits, std::int32_t parity,
        bool flowControl, DWORD& error);
    // The time-outs of MakeTimeouts.
    bool SetTimeouts(std::uint32_t baudRate, DWORD& error);
    void Close();
    HANDLE Handle() const { return handle; }

    // One attempt. HungUp when the device has gone (unplugged adapter,
    // vanished line): a read that fails, or every so often one that brings
    // nothing, asks the driver for the line's state, which a gone device
    // cannot give.
    ReadAttempt Read(void* buffer, std::size_t length);
    // Writes every byte within the write time-out. False with the error
    // (ERROR_TIMEOUT when the time ran out); hungUp tells a gone device apart.
    bool Write(const void* buffer, std::size_t length, DWORD& error, bool& hungUp);
    // Throws away what has arrived and not been read; returns how many bytes
    // the driver held.
    std::size_t DiscardInput();

private:
    bool IsGone();

    HANDLE handle = INVALID_HANDLE_VALUE;
    DCB state{}; // as last read or applied
    std::uint64_t lastCheckMs = 0; // when the driver was last asked for the line's state
};

// The settings ApplyState gives a line, made from its current ones: the
// given speed, character size, parity (checked when not None) and stop bits;
// binary mode; no software handshake, no error character, no null
// stripping, no abort on error; RTS held off. Without flow control DTR is
// held off and CTS and DSR are ignored; with it those three stay as found.
// Everything else stays as found.
DCB MakeLineState(const DCB& current, std::uint32_t baudRate, std::int32_t dataBits, std::int32_t stopBits,
    std::int32_t parity, bool flowControl);

// Reads return at once with what has arrived and otherwise wait about a
// millisecond. A write may take 5 s beyond its own line time (a whole
// output queue's worth included) and no longer: a line that stops taking
// bytes does not hold the writer for ever.
COMMTIMEOUTS MakeTimeouts(std::uint32_t baudRate);

} // namespace corvane
