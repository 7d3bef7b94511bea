// The POSIX tty under a SerialPort: exclusive open, raw line settings with
// every handshake off, one short polled read attempt, whole writes.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane {

// What one read attempt brought.
enum class ReadOutcome { Data, Nothing, Failed, HungUp };

struct ReadAttempt {
    ReadOutcome outcome = ReadOutcome::Nothing;
    std::size_t count = 0;  // bytes delivered (Data only)
};

class SerialDevice {
public:
    SerialDevice() = default;
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens the node for reading and writing, only if it exists, held
    // exclusively (TIOCEXCL and flock) with DTR and RTS lowered. A port held
    // by another opener fails with EBUSY. False with the errno in error.
    bool Open(const std::string& path, int& error);
    void Close();
    int Descriptor() const { return fd; }

    // Reads the tty's current settings (the base that ApplySettings changes).
    bool ReadSettings(int& error);
    // Raw mode with the given baud rate, data bits (5-8), stop-bit code
    // (0 one, 1 one and a half taken as two, 2 two) and parity code (0-4);
    // CLOCAL and CREAD, no software handshake, no CRTSCTS unless flowControl
    // (then it keeps what ReadSettings found). An unsupported value fails
    // with EINVAL.
    bool ApplySettings(std::uint32_t baudRate, std::int32_t dataBits, std::int32_t stopBits, std::int32_t parity,
                       bool flowControl, int& error);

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

    int fd = -1;
    bool exclusive = false;      // TIOCEXCL set by this opener
    termios settings{};          // as last read or applied
    std::uint32_t lineRate = 0;  // bits per second applied, 0 before
    std::uint8_t received[512];  // taken from the tty, not yet delivered
    std::size_t receivedBegin = 0;
    std::size_t receivedEnd = 0;
};

// The speed_t constant of a baud rate; false when termios has none.
bool BaudRateToSpeed(std::uint32_t baudRate, speed_t& speed);

// The line settings ApplySettings gives a tty, made from its current ones;
// false when a value is not supported.
bool MakeLineSettings(const termios& current, std::uint32_t baudRate, std::int32_t dataBits, std::int32_t stopBits,
                      std::int32_t parity, bool flowControl, termios& line);

// The reason text for a device error: the errno text, with a hint about the
// 'dialout' group for a permission error.
std::string DeviceErrorText(int error);

}  // namespace corvane
