// Client of the STM32 system bootloader's USART protocol (ST AN3155):
// synchronise, identify the chip, read, write, erase and start memory, write
// and verify whole program images, protection and checksum commands.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "flasher/stm32_device.h"
#include "flasher/stm32_failure.h"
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

// How a written image is checked: by reading every block back, by the
// bootloader's checksum of the whole range in one exchange, or by the
// checksum where the bootloader offers it and by reading back elsewhere.
enum class VerifyMethod : std::uint8_t { Auto, ReadBack, Checksum };

class Stm32Flasher {
public:
    explicit Stm32Flasher(SerialPort* port) : port(port) {}
    Stm32Flasher(const Stm32Flasher&) = delete;
    Stm32Flasher& operator=(const Stm32Flasher&) = delete;

    // Connection and identification. With a start window, start bytes go out
    // until the bootloader answers one or the window (ms) has passed, at least
    // as many as without one: for a bootloader that is still starting.
    // With resync, a bootloader that answers none of the start bytes is
    // taken to run already, perhaps still collecting a packet: Resync then
    // looks for it (only where it may run already, as after a failed update:
    // a bootloader still waiting for its start byte must hear nothing else).
    bool Connect(const Stm32Device*& deviceOut, Stm32BootloaderStatus& statusOut, std::uint32_t startWindowMs = 0,
        bool resync = false);
    bool GetDeviceInfo(const Stm32Device*& deviceOut, Stm32BootloaderStatus& statusOut) const;
    bool IsConnected() const { return device != nullptr; }
    // Forgets the identified chip once the line has been handed back to the
    // reader's application: the next contact starts with Connect again.
    void ForgetDevice() { device = nullptr; }
    Stm32Result SendInitSequence();
    Stm32Result GetId();
    Stm32Result GetVersion();
    Stm32Result GetCommandSet();
    // Brings the bootloader back to waiting for a command after a time-out
    // or an unexpected byte, when it may still be collecting a packet or
    // still have replies on the way: drops what arrives until the line is
    // quiet, completes any packet with filler bytes until it answers NACK,
    // drops again, and checks with Get ID that the replies are in step.
    // False when it stays silent or out of step.
    bool Resync();

    // Once *flag is true, Connect, EraseMemory, Program and Verify stop at
    // their next attempt, chunk or block; the exchange on the wire is always
    // finished first. nullptr: never. The flag must outlive its use.
    void SetStopFlag(const std::atomic<bool>* flag) { stopFlag = flag; }
    bool StopRequested() const { return stopFlag != nullptr && stopFlag->load(); }
    // Fast mode leaves out the pauses the protocol does not need: the 100 ms
    // after each block written or read back, the 5 ms between an address and
    // the wait for its ACK, and the wait for a quiet line before each memory
    // request (the bytes already waiting are dropped). The pauses after
    // failures, and the quiet line before the connection's requests, stay.
    void SetFastMode(bool fast) { fastMode = fast; }
    bool IsFastMode() const { return fastMode; }
    // Where and why the last Connect, EraseMemory, Program or Verify failed.
    // A Verify that matched in a later pass keeps the failure of the pass
    // before; a success does not clear it, the next operation's start does.
    const Stm32Failure& LastFailure() const { return failure; }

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
    // Program erases the pages that hold the image's regions and writes
    // those regions only; Verify and VerifyChecksum look at them only.
    // Compares the bootloader's CRC of each written range (padded with 0xFF
    // to whole words, as it was written) with the image's own, one exchange
    // a range; up to three attempts each, as Verify makes passes.
    bool VerifyChecksum(ProgramParser& image, ProgrammingProgress& progress);
    // Whether the last bootloader contacted offers its checksum command.
    bool OffersChecksum() const { return commands.crc != kStm32CmdNone; }
    // Reads length bytes from address on, block by block, into bytes (which
    // it fills only when the whole range has been read).
    bool ReadRange(
        std::uint32_t address, std::uint32_t length, std::vector<std::uint8_t>& bytes, ProgrammingProgress& progress);
    static bool BuffersMatch(const std::uint8_t* expected, const std::uint8_t* read, std::uint32_t length);
    bool RestartDevice();
    Stm32Result ResetDevice();
    Stm32Result RunRawCode(std::uint32_t address, const std::uint8_t* code, std::uint32_t codeSize);

    // Protection and checksums.
    Stm32Result ReadoutProtect();
    Stm32Result ReadoutUnprotect();
    // Readout Unprotect, after which the chip erases its whole flash and
    // resets; then Connect again (start bytes for up to startWindowMs, as the
    // bootloader comes back). True once the chip is identified again.
    bool LiftReadoutProtection(std::uint32_t startWindowMs);
    // Sectors by their codes, at least one and at most 256.
    Stm32Result WriteProtect(const std::uint8_t* sectors, std::uint32_t sectorCount);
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
    // Remembers why an exchange step failed and returns the result.
    Stm32Result Fault(Stm32Cause cause, Stm32Result result = Stm32UnknownError, std::uint8_t byte = 0);
    // Records the failure of an operation at a step and an address, with the
    // cause of the last failed exchange (or a lost line).
    void NoteFailure(Stm32Step step, std::uint32_t address);
    void StartOperation();
    // The longest the chip may take to erase these pages, or the whole flash.
    std::uint32_t PageEraseTimeoutMs(std::uint32_t firstPage, std::uint32_t pageCount) const;
    std::uint32_t MassEraseTimeoutMs() const;
    // Why a block reply of count bytes (of expected) is not what it must be.
    Stm32Result BadReply(const std::uint8_t* reply, std::uint32_t count, std::uint32_t expected);
    void StoreCommandCode(std::uint8_t code, bool& unknownSeen);
    void TraceDeviceDetails() const;
    // After a failed exchange whose cause leaves the line in doubt (a
    // time-out, an unexpected byte, BUSY, a short reply): Resync, noting
    // Unresponsive when that fails. Returns the result unchanged.
    Stm32Result Recover(Stm32Result result);
    // A memory command the bootloader offers, refused at once (its code
    // NACKed): what a chip with read-out protection does.
    void RefusedCommand(Stm32Result result);
    // Whether a retry is pointless: the bootloader fell silent, or refuses
    // for the read-out protection.
    bool Hopeless() const;
    // The last exchange failed on a late, lost or stray reply, and the
    // bootloader has come back in step since.
    bool BackInStepAfterLateReply() const;
    // After a time-out: whether an ACK arrives before the line goes quiet
    // (the bytes are dropped either way).
    bool LateAck();
    // Reads and drops bytes until none has come for a while.
    void DrainUntilQuiet();
    // Filler bytes until a NACK comes back; false when none does.
    bool FillUntilNack();
    // Get ID answered in full, with the product id known (any while none is).
    bool ProbeInStep();
    enum class BlockState { Holds, Erased, Other, Unknown };
    // What the flash holds where a block was sent: the block, erased flash,
    // other data (first difference in lastByte and otherExpected), or
    // unknown (Read Memory not offered or failing).
    BlockState WrittenBlockState(const std::uint8_t* data, std::uint32_t length, std::uint32_t address);
    // Drops stale bytes before a request: in fast mode those waiting already,
    // otherwise also any that arrive until the line has been quiet for a moment.
    void Drain();
    // Writes to the port; a failed write counts as a lost line.
    bool Send(const std::uint8_t* bytes, std::uint32_t length);
    bool WriteAddress(std::uint32_t address);
    Stm32Result SendEraseList(std::uint32_t firstPage, std::uint32_t pageCount);
    Stm32Result ProtectionCommand(std::uint8_t code, std::uint32_t timeoutMs, const char* notOffered,
        const char* refused, const std::uint8_t* list = nullptr, std::uint32_t listLength = 0);
    bool VerifyPass(ProgramParser& image, ProgrammingProgress& progress);
    bool VerifyBlock(const std::uint8_t* block, std::uint32_t length, std::uint32_t address, std::uint32_t blockNumber,
        ProgrammingProgress& progress);
    bool VerifySpanChecksum(
        std::uint32_t start, const std::vector<std::uint8_t>& written, ProgrammingProgress& progress);
    bool ChecksumAttempt(std::uint32_t start, std::uint32_t length, std::uint32_t expected);
    // The 100 ms after a block, unless in fast mode.
    void BlockPause() const;
    void NoteMismatch(
        const std::uint8_t* expected, const std::uint8_t* read, std::uint32_t length, std::uint32_t address);

    SerialPort* port;
    Stm32BootloaderStatus bootloaderStatus;
    std::uint16_t productId = 0;
    Stm32CommandSet commands;
    const Stm32Device* device = nullptr;
    const std::atomic<bool>* stopFlag = nullptr;
    bool fastMode = false;
    Stm32Cause lastCause = Stm32Cause::None; // of the last failed exchange step
    std::uint8_t lastByte = 0; // the byte that caused it, where one did
    std::uint8_t otherExpected = 0; // NotErased: the image's byte
    bool blockInDoubt = false; // the last WriteMemory sent its data block and had no clear answer to it
    Stm32Failure failure;
};

}  // namespace corvane
