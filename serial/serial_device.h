// The POSIX tty under a SerialPort: exclusive open, raw line settings with
// every handshake off, one short polled read attempt, whole writes.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "serial/read_attempt.h"
#include "serial/saved_line_settings.h"

namespace corvane {

class SerialDevice {
public:
    SerialDevice() = default;
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens the node for reading and writing, only if it exists, held
    // exclusively (TIOCEXCL and flock) with DTR and RTS lowered. A port held
    // by another opener fails with EBUSY; a node that is not a terminal
    // fails with ENOTTY, and is not even opened unless it is a character
    // device. The line's settings as found are kept for Close. False with
    // the errno in error.
    bool Open(const std::string& path, int& error);
    // Puts back the line settings Open found (after letting what was
    // written leave the line, for a bounded time) and lets the node go.
    void Close();
    int Descriptor() const { return fd; }

    // Reads the tty's current settings (the base that ApplySettings changes).
    bool ReadSettings(int& error);
    // Raw mode with the given baud rate, data bits (5-8), stop-bit code
    // (0 one, 2 two) and parity code (0-4); CLOCAL and CREAD, no software
    // handshake, no CRTSCTS unless flowControl (then it keeps what
    // ReadSettings found). A value termios cannot express (one and a half
    // stop bits among them) fails with EINVAL, and so does a line that,
    // read back, does not run with exactly these settings (a pseudo-terminal
    // carries no character size or parity, so those are not compared there).
    bool ApplySettings(std::uint32_t baudRate, std::int32_t dataBits, std::int32_t stopBits, std::int32_t parity,
                       bool flowControl, int& error);
    // Throws away what has arrived and not been read, in the tty and here;
    // returns about how many bytes that was.
    std::size_t DiscardInput();

    // One attempt: serves bytes already taken from the tty, otherwise waits
    // up to about a millisecond for some to arrive. HungUp when the other
    // side of the line has gone (unplugged adapter, closed pty master).
    ReadAttempt Read(void* buffer, std::size_t length);
    // Writes every byte, waiting while the driver's queue is full. False
    // with the errno on failure; hungUp tells a vanished device apart.
    bool Write(const void* buffer, std::size_t length, int& error, bool& hungUp);

private:
    bool FillBuffer(ReadOutcome& outcome);
    void LowerModemLines();
    std::uint64_t WriteStallLimitMs() const;
    bool LineTook(const termios& line, std::uint32_t baudRate, int& error);
    void LetOutputDrain();
    std::uint64_t LineTimeMs(std::uint64_t characters) const;

    int fd = -1;
    bool exclusive = false;      // TIOCEXCL set by this opener
    bool pseudoTerminal = false;
    SavedLineSettings original;     // as Open found the line
    bool settingsChanged = false;   // Close has the original settings to put back
    termios settings{};             // as last read or applied
    std::uint32_t lineRate = 0;     // bits per second applied, 0 before
    std::uint64_t lastWriteMs = 0;  // when the last bytes were handed to the driver
    std::size_t lastWriteLength = 0;  // how many; 0 when nothing was written since the open
    std::uint8_t received[512];  // taken from the tty, not yet delivered
    std::size_t receivedBegin = 0;
    std::size_t receivedEnd = 0;
};

// The speed_t constant of a baud rate; false when termios has none.
bool BaudRateToSpeed(std::uint32_t baudRate, speed_t& speed);

// The line settings ApplySettings gives a tty, made from its current ones;
// false when a value is not supported (stop-bit code 1, one and a half,
// has no termios form).
bool MakeLineSettings(const termios& current, std::uint32_t baudRate, std::int32_t dataBits, std::int32_t stopBits,
                      std::int32_t parity, bool flowControl, termios& line);

// The reason text for a device error: the errno text, with a hint about the
// 'dialout' group for a permission error and what ENOTTY means here.
std::string DeviceErrorText(int error);

}  // namespace corvane
