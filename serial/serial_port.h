// The system's only access to the wire: one serial port, opened by a display
// name that holds "COM<n>", configured raw with every handshake off.
//
// On Linux (serial_port_linux.cpp) the COM number leads to a device through
// the port map, a device path (beginning with '/') opens that device, and
// closing puts back the line settings the port found when it opened. On
// Windows (serial_port_windows.cpp) the COM number names the device
// \\.\COM<n> of the Win32 communications interface.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace corvane {

class SerialDevice;

// Parity codes.
enum : std::int32_t { kParityNone = 0, kParityOdd = 1, kParityEven = 2, kParityMark = 3, kParitySpace = 4 };
// Stop-bit codes.
enum : std::int32_t { kOneStopBit = 0, kOneAndHalfStopBits = 1, kTwoStopBits = 2 };

class SerialPort {
public:
    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Error outputs receive the system's error code (errno on Linux,
    // GetLastError on Windows), 0 when nothing failed.
    bool Open(const char* caller, const std::string& portName, std::uint32_t baudRate, std::int32_t dataBits,
              std::int32_t stopBits, std::int32_t parity, bool flowControl, std::uint32_t& error);
    void Close();
    bool IsOpen() const;

    std::uint32_t GetBaudRate() const { return baudRate; }
    bool GetOpenSettings(std::string& name, std::uint32_t& baud) const;

    bool ChangeBaudRate(const char* caller, std::uint32_t baudRate, std::uint32_t& error);
    bool ChangeBaudRateAndParity(const char* caller, std::uint32_t baudRate, std::int32_t parity, std::uint32_t& error);
    bool ChangeParity(const char* caller, std::int32_t parity, std::uint32_t& error);
    bool ChangeSettings(const char* caller, std::uint32_t baudRate, std::int32_t dataBits, std::int32_t stopBits,
                        std::int32_t parity, bool flowControl, std::uint32_t& error);

    // One byte, waiting up to the time-out; time-out 0 makes exactly one attempt.
    bool Read(std::uint8_t& byte, std::uint32_t timeoutMs);
    // Up to length bytes before the deadline; returns how many arrived.
    std::uint32_t Read(void* buffer, std::uint32_t length, std::uint32_t timeoutMs);
    bool Write(const void* buffer, std::uint32_t length);
    bool Write(const std::string& bytes) { return Write(bytes.data(), static_cast<std::uint32_t>(bytes.size())); }
    void PurgeReceiveBuffer();
    // Throws away, at once and untraced byte by byte, everything that
    // arrived before the call: input the line buffered before its reader
    // started.
    void DiscardInput();

    std::int32_t GetDataBits() const { return dataBits; }
    std::int32_t GetStopBits() const { return stopBits; }
    std::int32_t GetParity() const { return parity; }
    const std::string& GetPortName() const { return portName; }

    static std::uint32_t ParsePortNumber(const std::string& name);
    static const char* ParityName(std::int32_t parity);

private:
    // Traces a failed configuration step (no trace for a null format),
    // closes the port and returns false.
    bool FailOpen(const char* format, int failure, std::uint32_t& error);
    // One read attempt; a device that has gone closes the port.
    std::uint32_t Attempt(void* buffer, std::uint32_t length);
    void CloseGoneDevice();

    std::unique_ptr<SerialDevice> device;  // null while closed
    // Whether the port is open, readable from another thread: the window asks
    // while the programming thread uses the port (and may see it hang up).
    std::atomic<bool> open{false};
    std::string portName;
    std::uint32_t baudRate = 115200;
    std::int32_t dataBits = 8;
    std::int32_t stopBits = kOneStopBit;
    std::int32_t parity = kParityNone;
    bool flowControl = false;
};

}  // namespace corvane
