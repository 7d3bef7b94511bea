// Client of the STM32 system bootloader's USART protocol (ST AN3155):
// synchronise, identify the chip, read, write, erase and start memory, write
// and verify whole program images, protection and checksum commands.
#pragma once

#include <cstdint>

#include "flasher/stm32_device.h"
#include "flasher/stm32_protocol.h"

namespace corvane {

class SerialPort;
class ProgramParser;
class ProgrammingProgress;

// Bootloader version (0x31 is 3.1) and the two option bytes of Get Version.
struct Stm32BootloaderStatus {
    std::uint8_t version = 0;
    std::uint8_t option1 = 0;
    std::uint8_t option2 = 0;
};

// The code the bootloader offers for each command family, 0xFF for none.
struct Stm32CommandSet {
    std::uint8_t get = 0;
    std::uint8_t getVersion = 0;
    std::uint8_t getId = 0;
    std::uint8_t readMemory = 0;
    std::uint8_t go = 0;
    std::uint8_t writeMemory = 0;
    std::uint8_t erase = 0;
    std::uint8_t writeProtect = 0;
    std::uint8_t writeUnprotect = 0;
    std::uint8_t readoutProtect = 0;
    std::uint8_t readoutUnprotect = 0;
    std::uint8_t crc = 0;
};

enum Stm32Result : std::int32_t {
    Stm32NoError = 0,
    Stm32UnknownError = 1,       // no reply, wrong byte, BUSY, bad length or alignment, write failed
    Stm32Nak = 2,                // NACK where an ACK was expected
    Stm32CommandNotAvailable = 3 // the bootloader does not offer the command
};

// EraseMemory's page count that asks for the whole flash.
inline constexpr std::uint32_t kStm32MassEraseMarker = 0x100000;

class Stm32Flasher {
public:
    explicit Stm32Flasher(SerialPort* port) : port(port) {}
    Stm32Flasher(const Stm32Flasher&) = delete;
    Stm32Flasher& operator=(const Stm32Flasher&) = delete;

    // Connection and identification.
    bool Connect(const Stm32Device*& deviceOut, Stm32BootloaderStatus& statusOut);
    bool GetDeviceInfo(const Stm32Device*& deviceOut, Stm32BootloaderStatus& statusOut) const;
    bool IsConnected() const { return device != nullptr; }
    // Forgets the identified chip once the line has been handed back to the
    // reader's application: the next contact starts with Connect again.
    void ForgetDevice() { device = nullptr; }
    Stm32Result SendInitSequence();
    Stm32Result GetId();
    Stm32Result GetVersion();
    Stm32Result GetCommandSet();

    // Exchange primitives.
    Stm32Result GetAckTimeout(std::uint32_t timeoutMs);
    Stm32Result SendCommandTimeout(std::uint8_t code, std::uint32_t timeoutMs);
    Stm32Result SendCommand(std::uint8_t code) { return SendCommandTimeout(code, 50); }

    // Memory commands. ReadMemory's length counts the ACK that lands in
    // buffer[0] ahead of the memory bytes.
    Stm32Result ReadMemory(std::uint32_t address, std::uint8_t* buffer, std::uint32_t length);
    Stm32Result WriteMemory(std::uint32_t address, const std::uint8_t* data, std::uint32_t length);
    Stm32Result ErasePages(std::uint32_t firstPage, std::uint32_t pageCount);
    Stm32Result EraseMemory(std::uint32_t firstPage, std::uint32_t pageCount);
    Stm32Result MassErase();
    Stm32Result Go(std::uint32_t address);

    // Whole images.
    bool Program(ProgramParser& image, ProgrammingProgress& progress);
    bool ProgramPage(const std::uint8_t* data, std::uint32_t length, std::uint32_t address);
    bool Verify(ProgramParser& image, ProgrammingProgress& progress);
    static bool BuffersMatch(const std::uint8_t* expected, const std::uint8_t* read, std::uint32_t length);
    bool RestartDevice();
    Stm32Result ResetDevice();
    Stm32Result RunRawCode(std::uint32_t address, const std::uint8_t* code, std::uint32_t codeSize);

    // Protection and checksums.
    Stm32Result ReadoutProtect();
    Stm32Result ReadoutUnprotect();
    Stm32Result WriteProtect();
    Stm32Result WriteUnprotect();
    Stm32Result CrcMemory(std::uint32_t address, std::uint32_t length, std::uint32_t& crc);
    Stm32Result GetMemoryCrc(std::uint32_t address, std::uint32_t length, std::uint32_t& crc);
    // CRC-32 of the STM32 CRC unit over little-endian 32-bit words.
    static std::uint32_t ComputeCrc(std::uint32_t crc, const std::uint8_t* data, std::uint32_t length);

    static const char* CommandName(std::uint8_t code);
    static const char* ResultName(std::int32_t result);

    // What the last bootloader contacted reported.
    const Stm32BootloaderStatus& BootloaderStatus() const { return bootloaderStatus; }
    std::uint16_t ProductId() const { return productId; }
    const Stm32CommandSet& Commands() const { return commands; }
    const Stm32Device* Device() const { return device; }

private:
    void StoreCommandCode(std::uint8_t code, bool& unknownSeen);
    void TraceDeviceDetails() const;
    bool WriteAddress(std::uint32_t address);
    Stm32Result SendEraseList(std::uint32_t firstPage, std::uint32_t pageCount);
    Stm32Result ProtectionCommand(std::uint8_t code, std::uint32_t timeoutMs, const char* notOffered,
                                  const char* refused);
    bool VerifyPass(ProgramParser& image, ProgrammingProgress& progress);

    SerialPort* port;
    Stm32BootloaderStatus bootloaderStatus;
    std::uint16_t productId = 0;
    Stm32CommandSet commands;
    const Stm32Device* device = nullptr;
};

}  // namespace corvane
