// The reader session: the one owner of the serial link to the reader.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "flasher/program_parser.h"
#include "flasher/programming_progress.h"
#include "flasher/stm32_flasher.h"
#include "reader/reader_message.h"
#include "reader/receive_parser.h"
#include "serial/serial_port.h"
#include "support/mutex.h"

namespace corvane {

enum class ReaderState : std::uint8_t { Unopened = 0, Open = 1, ConnectedToApp = 2, ConnectedToBootloader = 3 };

const char* ReaderStateName(ReaderState state);

constexpr std::uint64_t kRecentTrafficWindowMs = 30000;

class HalvernLxInterface {
public:
    HalvernLxInterface() = default;
    HalvernLxInterface(const HalvernLxInterface&) = delete;
    HalvernLxInterface& operator=(const HalvernLxInterface&) = delete;

    // Error texts are filled only on failure. Every open starts a fresh
    // receive parser: bytes of a read cut off by a hang-up are not joined to
    // what the next line sends. A successful open queues a Get Configuration.
    bool OpenSerialPort(const char* caller, const std::string& portName, std::uint32_t baudRate,
                        std::string& errorText);
    // The same open for a session that only listens: nothing is queued, so
    // nothing is written to the line unless the caller asks.
    bool OpenSerialPortListening(
        const char* caller, const std::string& portName, std::uint32_t baudRate, std::string& errorText);
    bool IsPortOpen();
    // Closes the port (the state goes back to Unopened); what was queued
    // for it or received from it stays queued.
    void ClosePort(const char* caller);
    bool IsSerialPortOpen(const char* caller, std::string& portName, std::uint32_t& baudRate);
    // Drains what has arrived; true when a card read completed (readerId is
    // assigned only then). Otherwise writes at most one queued message. One
    // call reads at most kDrainLimitBytes bytes or for kDrainLimitMs: a line
    // that never pauses leaves the rest to the next call instead of holding
    // the caller for as long as it streams.
    bool CheckSerialPort(std::string& readerId);

    void RequestConfiguration();
    void SendConfiguration(const SetConfigurationMessage& message);
    void PushTransmitMessage(const ReaderMessage& message);
    void PushReceivedMessage(const ReaderMessage& message);
    bool PopTransmitMessage(ReaderMessage& message);
    bool PopReceivedMessage(ReaderMessage& message);

    bool HasRecentTraffic();
    bool IsConnectedToApp();
    void Suspend();
    void Resume();
    bool IsSuspended();

    ReaderState GetState();
    // Messages still waiting to be written.
    std::size_t TransmitQueueLength();
    std::uint32_t GetOpenedBaudRate();

    // Hand-over to the reader's STM32 bootloader and back.
    bool ConnectToReader(const Stm32Device*& stm32Device, Stm32BootloaderStatus& stm32BootloaderStatus,
                         std::string& errorText);
    // For a reader whose bootloader runs already (after a failed or stopped
    // update, or when its application is gone): no switch request and no
    // pause; the line goes to the bootloader's 57600 8E1 at once.
    bool ConnectToBootloader(
        const Stm32Device*& stm32Device, Stm32BootloaderStatus& stm32BootloaderStatus, std::string& errorText);
    void DisconnectFromReader(bool restartDevice, std::string& errorText);
    bool ProgramReader(std::string& errorText, ProgrammingProgress& progress, bool restartDevice);
    // Auto verifies by checksum where the bootloader offers its checksum
    // command and by reading back elsewhere.
    bool VerifyProgram(std::string& errorText, ProgrammingProgress& progress, bool restartDevice,
        VerifyMethod method = VerifyMethod::ReadBack);
    // Reads length bytes of the chip's memory from address on (no lock, like
    // ProgramReader); bytes is filled only when the whole range was read.
    bool ReadMemoryRange(std::uint32_t address, std::uint32_t length, std::vector<std::uint8_t>& bytes,
        ProgrammingProgress& progress, std::string& errorText);
    bool GetBootloaderDevice(const Stm32Device*& stm32Device, Stm32BootloaderStatus& stm32BootloaderStatus);
    bool HasBootloaderDevice();
    // Where and why the bootloader client last failed.
    Stm32Failure GetBootloaderFailure();
    // Once *flag is true, the hand-over's pause and the bootloader client's
    // operations stop at their next step (nullptr: never). Set it before the
    // hand-over; the flag must outlive the session's use of it.
    void SetStopFlag(const std::atomic<bool>* flag);
    // The speed the bootloader is spoken to at (it learns it from the start
    // byte): 57600 unless set. Set it before the hand-over.
    void SetBootloaderBaudRate(std::uint32_t baudRate);
    std::uint32_t GetBootloaderBaudRate();
    // The pause between the switch command and the bootloader's first byte
    // (kBootloaderStartMs unless set). Only the tests shorten it: their
    // simulated reader starts its bootloader at once. Set it before the
    // hand-over.
    void SetBootloaderStartPause(std::uint32_t milliseconds);
    // A fast update leaves out the pauses the protocol does not need: the
    // hand-over's fixed pause becomes start bytes repeated until the
    // bootloader answers (for as long as the pause lasted), and the bootloader
    // client runs in its fast mode. Set it before the hand-over.
    void SetFastUpdate(bool fast);
    // Whether the bootloader reached last offers its checksum command.
    bool BootloaderOffersChecksum();
    // Lifts the chip's read-out protection (which erases its whole flash)
    // and connects to its bootloader again once the chip has reset. Needs
    // the bootloader connected; the failure is GetBootloaderFailure's.
    bool LiftReadoutProtection(std::string& errorText);
    bool LoadProgramFile(const std::string& pathName, std::string& errorText);
    bool IsProgramLoaded();
    bool GetProgramPathname(std::string& pathName);
    bool GetProgramData(const std::uint8_t*& data, std::uint32_t& size);
    // Where the first byte of GetProgramData belongs on the chip: the image's
    // lowest address (the flash start for a raw binary).
    std::uint32_t GetProgramStartAddress();
    // Whether the loaded image fits the identified chip's flash; when not,
    // errorText says which line (or segment) and address lie outside it.
    bool ProgramFitsDevice(const Stm32Device& device, std::string& errorText);
    // Whether the loaded image's vector table suits the chip (its stack in
    // the chip's RAM, its reset handler Thumb code within the image); when
    // not, finding says why with the values and the ranges.
    bool CheckProgramVectorTable(const Stm32Device& device, std::string& finding);

    // The pause between the switch command and the bootloader's first byte:
    // the time a reader takes to restart into its bootloader.
    static constexpr std::uint32_t kBootloaderStartMs = 5000;
    // The bootloader's line speed unless another is set (always 8E1).
    static constexpr std::uint32_t kBootloaderBaudRate = 57600;
    // The most one CheckSerialPort reads: a few timer ticks' worth of a busy line.
    static constexpr std::uint32_t kDrainLimitBytes = 4096;
    static constexpr std::uint64_t kDrainLimitMs = 20;

    // For tests and tools: the port itself (not locked).
    SerialPort& Port() { return port; }

private:
    bool OpenPort(const char* caller, const std::string& portName, std::uint32_t baudRate, std::string& errorText);
    void ChangeState(const char* caller, ReaderState newState);
    bool HasRecentTrafficAt(std::uint64_t now) const;
    friend struct HalvernLxInterfaceTestAccess;

    ReaderState state = ReaderState::Unopened;
    Mutex lock;
    SerialPort port;
    std::uint32_t openedBaudRate = 0;
    std::uint32_t trafficBaudRate = 0;
    ReceiveParser receiveParser;
    std::deque<ReaderMessage> transmitQueue;
    std::deque<ReaderMessage> receiveQueue;
    std::uint64_t trafficTime = 0;
    // The reader of the last file loaded, chosen by the file's contents.
    std::unique_ptr<ProgramParser> programParser = std::make_unique<BinaryProgramParser>();
    Stm32Flasher stm32Flasher{&port};
    std::uint32_t bootloaderBaudRate = kBootloaderBaudRate;
    std::uint32_t bootloaderStartMs = kBootloaderStartMs;
    bool fastUpdate = false;
    bool suspended = false;
};

}  // namespace corvane
