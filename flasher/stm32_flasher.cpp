// Connection, identification and the memory commands of the bootloader client.
#include "flasher/stm32_flasher.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "serial/serial_port.h"
#include "support/debug_trace.h"

namespace corvane {

namespace {

// Time limits in milliseconds.
constexpr std::uint32_t kAckTimeoutMs = 50;
constexpr std::uint32_t kReplyTimeoutMs = 50;
constexpr std::uint32_t kGetReplyTimeoutMs = 150;
constexpr std::uint32_t kReadBlockTimeoutMs = 350;
constexpr std::uint32_t kWriteBlockAckTimeoutMs = 1000;
// Erasing a page may take up to 500 ms; the datasheets' worst case for the
// large sectors of sector chips is about 4 s per 128 KiB: a page gets
// whichever of the two is longer.
constexpr std::uint32_t kPageEraseTimeoutMs = 500;
constexpr std::uint64_t kSectorEraseMsPer128KiB = 4000;
// A whole-flash erase is given at least this long, whatever the page count.
constexpr std::uint32_t kMinMassEraseTimeoutMs = 30000;

// Pauses.
constexpr auto kInitRetryPause = std::chrono::milliseconds(50);
constexpr auto kReadRetryPause = std::chrono::milliseconds(350);
constexpr auto kAddressAckPause = std::chrono::milliseconds(5);
constexpr auto kWriteFailurePause = std::chrono::milliseconds(10);

constexpr int kConnectAttempts = 3;
constexpr int kReadAttempts = 3;
constexpr int kGoAttempts = 3;
constexpr int kEraseFailureLimit = 3;
constexpr std::uint32_t kMaxTransfer = 256;
constexpr std::uint32_t kMaxErasePagesPerExchange = 511;
// The Erase command's count byte 0xFF asks for the global erase, and its page
// numbers are one byte each.
constexpr std::uint32_t kMaxLegacyErasePagesPerExchange = 255;
constexpr std::uint32_t kLegacyErasePageLimit = 0x100;
constexpr std::uint32_t kMaxExtendedErasePages = 0xFFF0;
constexpr std::uint32_t kRamBase = 0x20000000;

struct CommandNameEntry {
    std::uint8_t code;
    const char* name;
};

constexpr std::array<CommandNameEntry, 21> kCommandNames = {{
    {kStm32Init, "Init"},
    {kStm32CmdGet, "Get Commands"},
    {kStm32CmdGetVersion, "Get version"},
    {kStm32CmdGetId, "Get ID"},
    {kStm32CmdReadMemory, "Read memory"},
    {kStm32CmdGo, "Go"},
    {kStm32CmdWriteMemory, "Write memory"},
    {kStm32CmdWriteMemoryNoStretch, "No-stretch write memory"},
    {kStm32CmdErase, "Erase"},
    {kStm32CmdExtendedErase, "Extended erase"},
    {kStm32CmdExtendedEraseNoStretch, "Extended erase no-stretch"},
    {kStm32CmdWriteProtect, "Write protect"},
    {kStm32CmdWriteProtectNoStretch, "Write protect no-stretch"},
    {kStm32CmdWriteUnprotect, "Write unprotect"},
    {kStm32CmdWriteUnprotectNoStretch, "Write unprotect no-stretch"},
    {kStm32CmdReadoutProtect, "Readout protect"},
    {kStm32CmdReadoutProtectNoStretch, "Readout protect no - stretch"},
    {kStm32CmdReadoutUnprotect, "Readout unprotect"},
    {kStm32CmdReadoutUnprotectNoStretch, "Readout unprotect no - stretch"},
    {kStm32CmdCrc, "Compute CRC"},
    {kStm32CmdNone, "Unsupported command"},
}};

std::uint8_t XorOf(const std::uint8_t* bytes, std::size_t count)
{
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum ^= bytes[i];
    }
    return sum;
}

// A family with two or three codes keeps the larger one it is offered.
void StoreLarger(std::uint8_t& entry, std::uint8_t code)
{
    entry = entry == kStm32CmdNone ? code : std::max(entry, code);
}

void Pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace

const char* Stm32Flasher::CommandName(std::uint8_t code)
{
    for (const CommandNameEntry& entry : kCommandNames) {
        if (entry.code == code) {
            return entry.name;
        }
    }
    return "Non-existant command.";
}

const char* Stm32Flasher::ResultName(std::int32_t result)
{
    switch (result) {
    case Stm32NoError:
        return "No Error";
    case Stm32UnknownError:
        return "Unknown Error";
    case Stm32Nak:
        return "NAK";
    case Stm32CommandNotAvailable:
        return "Command not available";
    default:
        return "Unknown";
    }
}

Stm32Result Stm32Flasher::Fault(Stm32Cause cause, Stm32Result result, std::uint8_t byte)
{
    lastCause = cause;
    lastByte = byte;
    return result;
}

Stm32Result Stm32Flasher::BadReply(const std::uint8_t* reply, std::uint32_t count, std::uint32_t expected)
{
    if (count == 0) {
        return Fault(Stm32Cause::NoAnswer);
    }
    if (reply[0] == kStm32Nack) {
        return Fault(Stm32Cause::Nack);
    }
    if (reply[0] != kStm32Ack) {
        return Fault(Stm32Cause::UnexpectedByte, Stm32UnknownError, reply[0]);
    }
    if (count < expected) {
        return Fault(Stm32Cause::ShortReply);
    }
    return Fault(Stm32Cause::UnexpectedByte, Stm32UnknownError, reply[expected - 1]);
}

void Stm32Flasher::StartOperation()
{
    failure = {};
    lastCause = Stm32Cause::None;
    lastByte = 0;
}

void Stm32Flasher::NoteFailure(Stm32Step step, std::uint32_t address)
{
    failure = {};
    failure.step = step;
    failure.address = address;
    // A port that has closed itself went away under the exchange, whatever
    // the exchange saw of it.
    failure.cause = port->IsOpen() ? lastCause : Stm32Cause::LineLost;
    failure.byte = lastByte;
    failure.productId = productId;
}

std::uint32_t Stm32Flasher::PageEraseTimeoutMs(std::uint32_t firstPage, std::uint32_t pageCount) const
{
    if (device == nullptr || device->pageSizes.empty()) {
        return pageCount * kPageEraseTimeoutMs;
    }
    std::uint64_t total = 0;
    for (std::uint32_t page = firstPage; page < firstPage + pageCount; ++page) {
        // The last listed size repeats for every further page.
        const std::size_t index = std::min<std::size_t>(page, device->pageSizes.size() - 1);
        const std::uint64_t sectorMs = device->pageSizes[index] * kSectorEraseMsPer128KiB / (128 * 1024);
        total += std::max<std::uint64_t>(kPageEraseTimeoutMs, sectorMs);
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFF));
}

std::uint32_t Stm32Flasher::MassEraseTimeoutMs() const
{
    if (device == nullptr) {
        return kMinMassEraseTimeoutMs;
    }
    return std::max(kMinMassEraseTimeoutMs, PageEraseTimeoutMs(0, device->AddressToPageCeil(device->flashEnd)));
}

bool Stm32Flasher::Send(const std::uint8_t* bytes, std::uint32_t length)
{
    if (port->Write(bytes, length)) {
        return true;
    }
    Fault(Stm32Cause::LineLost);
    return false;
}

Stm32Result Stm32Flasher::GetAckTimeout(std::uint32_t timeoutMs)
{
    std::uint8_t byte = 0;
    if (!port->Read(byte, timeoutMs)) {
        DebugTrace(true, "Stm32Flasher::GetAckTimeout() - Failed to get byte after %d msec timeout.",
                   static_cast<int>(timeoutMs));
        return Fault(Stm32Cause::NoAnswer);
    }
    switch (byte) {
    case kStm32Ack:
        return Stm32NoError;
    case kStm32Nack:
        DebugTrace(true, "Stm32Flasher::GetAckTimeout() - Got NAK byte 0x%02x instead of ACK.", byte);
        return Fault(Stm32Cause::Nack, Stm32Nak);
    case kStm32Busy:
        DebugTrace(true, "Stm32Flasher::GetAckTimeout() - Got BUSY byte 0x%02x instead of ACK.", byte);
        return Fault(Stm32Cause::Busy);
    default:
        DebugTrace(true, "Stm32Flasher::GetAckTimeout() - Got unexpected byte 0x%02x instead of ACK.", byte);
        return Fault(Stm32Cause::UnexpectedByte, Stm32UnknownError, byte);
    }
}

Stm32Result Stm32Flasher::SendCommandTimeout(std::uint8_t code, std::uint32_t timeoutMs)
{
    const std::uint8_t command[2] = {code, static_cast<std::uint8_t>(code ^ 0xFF)};
    if (!Send(command, sizeof command)) {
        DebugTrace(true, "SendCommandTimeout() - Failed to send command: 0x%02X", code);
        return Stm32UnknownError;
    }
    return GetAckTimeout(timeoutMs);
}

bool Stm32Flasher::WriteAddress(std::uint32_t address)
{
    std::uint8_t bytes[5] = {static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
                             static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address), 0};
    bytes[4] = XorOf(bytes, 4);
    return Send(bytes, sizeof bytes);
}

Stm32Result Stm32Flasher::SendInitSequence()
{
    port->PurgeReceiveBuffer();
    const std::uint8_t init = kStm32Init;
    Stm32Result result = Stm32UnknownError;
    if (!Send(&init, 1)) {
        DebugTrace(true, "Stm32Flasher::SendInitSequence() - Failed to send init sequence.");
    } else {
        result = GetAckTimeout(kAckTimeoutMs);
        if (result == Stm32NoError) {
            DebugTrace(true, "Stm32Flasher::SendInitSequence() - Initialized.");
            return Stm32NoError;
        }
        if (result == Stm32Nak) {
            // A bootloader that has already synchronised refuses a second start byte.
            DebugTrace(true, "Stm32Flasher::SendInitSequence() - Init attempt was NACK-ed, presume initialized.");
            return Stm32NoError;
        }
    }
    DebugTrace(true, "Stm32Flasher::SendInitSequence() - failed to establish bootloader mode, reason:%s.",
               ResultName(result));
    return result;
}

Stm32Result Stm32Flasher::GetId()
{
    port->PurgeReceiveBuffer();
    const std::uint8_t command[2] = {kStm32CmdGetId, kStm32CmdGetId ^ 0xFF};
    if (!Send(command, sizeof command)) {
        DebugTrace(true, "Stm32Flasher::GetId() - Failed to send command:STM32_CMD_GID.");
        return Stm32UnknownError;
    }
    std::uint8_t reply[5] = {};
    const std::uint32_t count = port->Read(reply, sizeof reply, kReplyTimeoutMs);
    if (count < sizeof reply) {
        DebugTrace(true, "Stm32Flasher::GetId() - Failed to read response to command:STM32_CMD_GID.");
        return BadReply(reply, count, sizeof reply);
    }
    if (reply[0] != kStm32Ack || reply[4] != kStm32Ack) {
        DebugTrace(true, "Stm32Flasher::GetId() - Read %d bytes (0x%02x), response to STM32_CMD_GID.",
                   static_cast<int>(count), reply[0]);
        return BadReply(reply, count, sizeof reply);
    }
    productId = static_cast<std::uint16_t>(reply[2] << 8 | reply[3]);
    DebugTrace(true, "Stm32Flasher::GetId() - Read %d bytes response to STM32_CMD_GID, PID = 0x%04X.",
               static_cast<int>(count), productId);
    device = FindDevice(productId);
    if (device == nullptr) {
        DebugTrace(true, "Stm32Flasher::Connect() -Unknown/unsupported device (Device ID: 0x%03x).", productId);
        return Fault(Stm32Cause::UnknownProductId);
    }
    DebugTrace(true, "Stm32Flasher::Connect() - Connected to Device ID: 0x%03x, %s", productId, device->name);
    return Stm32NoError;
}

Stm32Result Stm32Flasher::GetVersion()
{
    port->PurgeReceiveBuffer();
    const std::uint8_t command[2] = {kStm32CmdGetVersion, kStm32CmdGetVersion ^ 0xFF};
    if (!Send(command, sizeof command)) {
        DebugTrace(true, "Stm32Flasher::GetVersion() - Failed to send command: STM32_CMD_GVR.");
        return Stm32UnknownError;
    }
    std::uint8_t reply[5] = {};
    const std::uint32_t count = port->Read(reply, sizeof reply, kReplyTimeoutMs);
    if (count == 0) {
        DebugTrace(true, "Stm32Flasher::GetVersion() - Failed to read response.");
        return BadReply(reply, count, sizeof reply);
    }
    if (count < sizeof reply || reply[0] != kStm32Ack || reply[4] != kStm32Ack) {
        return BadReply(reply, count, sizeof reply);
    }
    bootloaderStatus = {reply[1], reply[2], reply[3]};
    DebugTrace(true,
               "Stm32Flasher::GetVersion() - bootloader version: 0x%02x, option1: 0x%02x, option2: 0x%02x, "
               "bytes read: %u.",
               reply[1], reply[2], reply[3], count);
    return Stm32NoError;
}

void Stm32Flasher::StoreCommandCode(std::uint8_t code, bool& unknownSeen)
{
    switch (code) {
    case kStm32CmdGet: commands.get = code; break;
    case kStm32CmdGetVersion: commands.getVersion = code; break;
    case kStm32CmdGetId: commands.getId = code; break;
    case kStm32CmdReadMemory: commands.readMemory = code; break;
    case kStm32CmdGo: commands.go = code; break;
    case kStm32CmdCrc: commands.crc = code; break;
    case kStm32CmdWriteMemory:
    case kStm32CmdWriteMemoryNoStretch: StoreLarger(commands.writeMemory, code); break;
    case kStm32CmdErase:
    case kStm32CmdExtendedErase:
    case kStm32CmdExtendedEraseNoStretch: StoreLarger(commands.erase, code); break;
    case kStm32CmdWriteProtect:
    case kStm32CmdWriteProtectNoStretch: StoreLarger(commands.writeProtect, code); break;
    case kStm32CmdWriteUnprotect:
    case kStm32CmdWriteUnprotectNoStretch: StoreLarger(commands.writeUnprotect, code); break;
    case kStm32CmdReadoutProtect:
    case kStm32CmdReadoutProtectNoStretch: StoreLarger(commands.readoutProtect, code); break;
    case kStm32CmdReadoutUnprotect:
    case kStm32CmdReadoutUnprotectNoStretch: StoreLarger(commands.readoutUnprotect, code); break;
    default:
        if (!unknownSeen) {
            DebugTrace(true, "Stm32Flasher::Connect() -GET returns unknown commands (0x%2x", code);
            unknownSeen = true;
        } else {
            DebugTrace(true, ", 0x%2x", code);
        }
        break;
    }
}

Stm32Result Stm32Flasher::GetCommandSet()
{
    port->PurgeReceiveBuffer();
    const std::uint8_t command[2] = {kStm32CmdGet, kStm32CmdGet ^ 0xFF};
    if (!Send(command, sizeof command)) {
        DebugTrace(true, "Stm32Flasher::GetCommandSet() - Failed to send command: STM32_CMD_GET.");
        return Stm32UnknownError;
    }
    // ACK and N, then the version, N codes and the closing ACK: read by the
    // count the reply announces, the whole reply within one time limit.
    const std::uint64_t deadline = ElapsedMilliseconds() + kGetReplyTimeoutMs;
    std::uint8_t reply[2 + 1 + 255 + 1] = {};
    std::uint32_t count = port->Read(reply, 2, kGetReplyTimeoutMs);
    if (count == 0) {
        DebugTrace(true, "Stm32Flasher::GetCommandSet() - Failed to read response.");
        return BadReply(reply, count, sizeof reply);
    }
    if (reply[0] != kStm32Ack) {
        DebugTrace(true, "Stm32Flasher::GetCommandSet() - Failed to read response to command:STM32_CMD_GET.");
        return BadReply(reply, count, sizeof reply);
    }
    if (count == 2) {
        const std::uint64_t now = ElapsedMilliseconds();
        const auto left = static_cast<std::uint32_t>(deadline > now ? deadline - now : 0);
        count += port->Read(reply + 2, reply[1] + 2u, left);
    }
    bootloaderStatus.version = reply[2];
    const std::uint32_t codeCount = reply[1];
    DebugTrace(true, "Stm32Flasher::GetCommandSet() - Number of commands:%u, bootloader version: 0x%02X.",
               codeCount, bootloaderStatus.version);
    const std::uint32_t end = std::min(codeCount + 3, count);
    bool unknownSeen = false;
    for (std::uint32_t i = 3; i < end; ++i) {
        StoreCommandCode(reply[i], unknownSeen);
    }
    return Stm32NoError;
}

void Stm32Flasher::TraceDeviceDetails() const
{
    DebugTrace(true, "Bootloader Version: 0x%02X", bootloaderStatus.version);
    DebugTrace(true, "Option 1: 0x%02X", bootloaderStatus.option1);
    DebugTrace(true, "Option 2: 0x%02X", bootloaderStatus.option2);
    DebugTrace(true, "Device ID : 0x%04x (%s)", productId, device->name);
    DebugTrace(true, "RAM       : Up to %dKb  (%d bits reserved by bootloader)",
               static_cast<int>((device->ramEnd - kRamBase) >> 10), static_cast<int>(device->ramStart - kRamBase));
    DebugTrace(true, "Flash     : Up to %dKB (size first sector: %dx%d)",
               static_cast<int>((device->flashEnd - device->flashStart) >> 10),
               static_cast<int>(device->pagesPerSector), static_cast<int>(device->pageSizes.front()));
    DebugTrace(true, "Flash     : Start address:0x%08X", device->flashStart);
    DebugTrace(true, "Flash     : End address:0x%08X", device->flashEnd);
    DebugTrace(true, "Option RAM: %d bits", static_cast<int>(device->optionEnd - device->optionStart + 1));
    DebugTrace(true, "System RAM: %dKB",
               static_cast<int>((device->systemMemoryEnd - device->systemMemoryStart) >> 10));
}

bool Stm32Flasher::Connect(const Stm32Device*& deviceOut, Stm32BootloaderStatus& statusOut)
{
    StartOperation();
    bootloaderStatus = {};
    productId = 0;
    commands = {kStm32CmdNone, kStm32CmdNone, kStm32CmdNone, kStm32CmdNone, kStm32CmdNone, kStm32CmdNone,
                kStm32CmdNone, kStm32CmdNone, kStm32CmdNone, kStm32CmdNone, kStm32CmdNone, kStm32CmdNone};
    port->PurgeReceiveBuffer();

    // Each stage has three attempts; a stage that runs out of them hands
    // control back to the next attempt of the stage around it.
    for (int init = 0; init < kConnectAttempts && !StopRequested(); ++init) {
        if (SendInitSequence() != Stm32NoError) {
            DebugTrace(true, "Stm32Flasher::Connect() - Failed to sent Init Sequence.");
            Pause(kInitRetryPause);
            continue;
        }
        for (int id = 0; id < kConnectAttempts && !StopRequested(); ++id) {
            if (GetId() != Stm32NoError) {
                DebugTrace(true, "Stm32Flasher::Connect() - Failed to get id.");
                continue;
            }
            for (int version = 0; version < kConnectAttempts; ++version) {
                if (GetVersion() != Stm32NoError) {
                    DebugTrace(true, "Stm32Flasher::Connect() - Failed to get version.");
                    continue;
                }
                for (int get = 0; get < kConnectAttempts; ++get) {
                    if (GetCommandSet() == Stm32NoError) {
                        TraceDeviceDetails();
                        deviceOut = device;
                        statusOut = bootloaderStatus;
                        return true;
                    }
                }
            }
        }
    }
    if (StopRequested()) {
        Fault(Stm32Cause::Interrupted);
    }
    NoteFailure(Stm32Step::Connect, 0);
    return false;
}

bool Stm32Flasher::GetDeviceInfo(const Stm32Device*& deviceOut, Stm32BootloaderStatus& statusOut) const
{
    if (device == nullptr) {
        deviceOut = nullptr;
        statusOut = {};
        return false;
    }
    deviceOut = device;
    statusOut = bootloaderStatus;
    return true;
}

Stm32Result Stm32Flasher::ReadMemory(std::uint32_t address, std::uint8_t* buffer, std::uint32_t length)
{
    if (length == 0) {
        return Stm32NoError;
    }
    if (length > kMaxTransfer + 1) {
        DebugTrace(true, "Stm32Flasher::ReadMemory() - Read length: %u exceeded limit of 256 bytes.", length);
        return Stm32UnknownError;
    }
    if (commands.readMemory == kStm32CmdNone) {
        DebugTrace(true, "Stm32Flasher::ReadMemory() - Command: 0x%02X not implemented in bootloader.",
                   commands.readMemory);
        return Fault(Stm32Cause::NotOffered, Stm32CommandNotAvailable);
    }
    Stm32Result result = Stm32UnknownError;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        port->PurgeReceiveBuffer();
        result = SendCommand(commands.readMemory);
        if (result != Stm32NoError) {
            DebugTrace(true, "Stm32Flasher::ReadMemory() - Failed to send command: 0x%2X, reason: %s.",
                       commands.readMemory, ResultName(result));
        } else if (!WriteAddress(address)) {
            DebugTrace(true, "Stm32Flasher::ReadMemory() - Failed to send address range.");
            result = Stm32UnknownError;
        } else if ((result = GetAckTimeout(kAckTimeoutMs)) != Stm32NoError) {
            DebugTrace(true, "Stm32Flasher::ReadMemory() - Failed to get ACK for read address: 0x%08X, reason:%s.",
                       address, ResultName(result));
        } else {
            const std::uint8_t n = static_cast<std::uint8_t>(length - 2);
            const std::uint8_t count[2] = {n, static_cast<std::uint8_t>(n ^ 0xFF)};
            port->PurgeReceiveBuffer();
            if (!Send(count, sizeof count)) {
                result = Stm32UnknownError;
                DebugTrace(true, "Stm32Flasher::ReadMemory() - Failed to send read length command: 0x%4X, reason:%s.",
                           n, ResultName(result));
            } else {
                const std::uint32_t received = port->Read(buffer, length, kReadBlockTimeoutMs);
                result
                    = received == length && buffer[0] == kStm32Ack ? Stm32NoError : BadReply(buffer, received, length);
                if (buffer[0] != kStm32Ack) {
                    DebugTrace(true,
                               "Stm32Flasher::ReadMemory() - Read response byte: 0x%02x, expected ACK (0x%02x) at "
                               "address: 0x%08X.",
                               buffer[0], kStm32Ack, address);
                } else if (received != length) {
                    DebugTrace(true,
                               "Stm32Flasher::ReadMemory() - Failed to read data block, read: %u bytes, expected: %u.",
                               received, length);
                } else {
                    return Stm32NoError;
                }
            }
        }
        Pause(kReadRetryPause);
    }
    DebugTrace(true, "Stm32Flasher::ReadMemory() - Read attempt failed after multiple tries.");
    return result;
}

Stm32Result Stm32Flasher::WriteMemory(std::uint32_t address, const std::uint8_t* data, std::uint32_t length)
{
    if (length == 0) {
        return Stm32NoError;
    }
    if (length > kMaxTransfer) {
        DebugTrace(true, "Stm32Flasher::WriteMemory() - Write length: %u exceeded limit of 256 bytes.", length);
        return Stm32UnknownError;
    }
    if (address % 4 != 0) {
        DebugTrace(true, "Stm32Flasher::WriteMemory() - Write address: 0c%08X must be 4 byte aligned.", address);
        return Stm32UnknownError;
    }
    if (commands.writeMemory == kStm32CmdNone) {
        DebugTrace(true, "Stm32Flasher::WriteMemory() - command: 0x%02X not implemented in bootloader.",
                   commands.writeMemory);
        return Fault(Stm32Cause::NotOffered, Stm32CommandNotAvailable);
    }

    port->PurgeReceiveBuffer();
    Stm32Result result = SendCommand(commands.writeMemory);
    if (result != Stm32NoError) {
        DebugTrace(true, "Stm32Flasher::WriteMemory() - Failed to send command: %s (0x%2X), reason: %s.",
                   CommandName(commands.writeMemory), commands.writeMemory, ResultName(result));
        Pause(kWriteFailurePause);
        return result;
    }
    if (!WriteAddress(address)) {
        DebugTrace(true, "Stm32Flasher::WriteMemory() - Failed to write address and checksum.");
        Pause(kWriteFailurePause);
        return Stm32UnknownError;
    }
    Pause(kAddressAckPause);
    result = GetAckTimeout(kAckTimeoutMs);
    if (result != Stm32NoError) {
        DebugTrace(true, "Stm32Flasher::WriteMemory() - Failed to receive ACK for address and checksum.");
        Pause(kWriteFailurePause);
        return result;
    }

    // Count byte (bytes − 1), the data padded with 0xFF to a multiple of 4, checksum.
    std::uint8_t block[kMaxTransfer + 2] = {};
    const std::uint32_t aligned = (length + 3) & ~std::uint32_t{3};
    block[0] = static_cast<std::uint8_t>(aligned - 1);
    std::copy(data, data + length, block + 1);
    std::fill(block + 1 + length, block + 1 + aligned, std::uint8_t{0xFF});
    block[aligned + 1] = XorOf(block, aligned + 1);

    port->PurgeReceiveBuffer();
    if (!Send(block, aligned + 2)) {
        DebugTrace(true, "Stm32Flasher::WriteMemory() - Failed to send data block.");
        Pause(kWriteFailurePause);
        return Stm32UnknownError;
    }
    result = GetAckTimeout(kWriteBlockAckTimeoutMs);
    if (result == Stm32NoError) {
        return Stm32NoError;
    }
    DebugTrace(true, "Stm32Flasher::WriteMemory() - Failed to receive ACK for data block.");
    Pause(kWriteFailurePause);
    return result;
}

Stm32Result Stm32Flasher::SendEraseList(std::uint32_t firstPage, std::uint32_t pageCount)
{
    std::vector<std::uint8_t> block;
    const std::uint32_t limit = PageEraseTimeoutMs(firstPage, pageCount);
    if (commands.erase == kStm32CmdErase) {
        block.push_back(static_cast<std::uint8_t>(pageCount - 1));
        for (std::uint32_t page = firstPage; page < firstPage + pageCount; ++page) {
            block.push_back(static_cast<std::uint8_t>(page));
        }
        block.push_back(XorOf(block.data(), block.size()));
        if (!Send(block.data(), static_cast<std::uint32_t>(block.size()))) {
            DebugTrace(true, "Stm32Flasher::ErasePages() - Erase failed sending list of pages.");
            return Stm32UnknownError;
        }
        if (GetAckTimeout(limit) != Stm32NoError) {
            DebugTrace(true, "Stm32Flasher::ErasePages() - Erase failed.\n");
            return Stm32UnknownError;
        }
        return Stm32NoError;
    }
    const std::uint32_t last = pageCount - 1;
    block.push_back(static_cast<std::uint8_t>(last >> 8));
    block.push_back(static_cast<std::uint8_t>(last));
    for (std::uint32_t page = firstPage; page < firstPage + pageCount; ++page) {
        block.push_back(static_cast<std::uint8_t>(page >> 8));
        block.push_back(static_cast<std::uint8_t>(page));
    }
    block.push_back(XorOf(block.data(), block.size()));
    if (!Send(block.data(), static_cast<std::uint32_t>(block.size()))) {
        DebugTrace(true, "Stm32Flasher::ErasePages() - Extended erase failed sending list of %u pages.", pageCount);
        return Stm32UnknownError;
    }
    if (GetAckTimeout(limit) != Stm32NoError) {
        DebugTrace(true,
                   "Stm32Flasher::ErasePages() - Extended erase failed. Check the maximum pages your device supports.");
        return Stm32UnknownError;
    }
    return Stm32NoError;
}

Stm32Result Stm32Flasher::ErasePages(std::uint32_t firstPage, std::uint32_t pageCount)
{
    // Refuse lists the wire cannot carry: an empty list or one of 0xFFF1
    // pages and more (their count bytes are the mass-erase codes), pages
    // beyond 16 bits, and for the plain Erase command pages above 255, whose
    // numbers do not fit its one-byte entries.
    const std::uint32_t pageLimit = commands.erase == kStm32CmdErase ? kLegacyErasePageLimit : 0xFFFF;
    if (pageCount == 0 || pageCount > kMaxExtendedErasePages || firstPage >= pageLimit ||
        pageCount > pageLimit - firstPage) {
        DebugTrace(true, "Stm32Flasher::ErasePages() - Cannot erase %u pages from page %u with command 0x%02X.",
                   pageCount, firstPage, commands.erase);
        return Stm32UnknownError;
    }
    port->PurgeReceiveBuffer();
    if (SendCommand(commands.erase) != Stm32NoError) {
        DebugTrace(true, "Stm32Flasher::ErasePages() - Can't initiate chip page erase!");
        return Stm32UnknownError;
    }
    return SendEraseList(firstPage, pageCount);
}

Stm32Result Stm32Flasher::EraseMemory(std::uint32_t firstPage, std::uint32_t pageCount)
{
    if (pageCount == 0 || firstPage > 0xFFFF ||
        (pageCount != kStm32MassEraseMarker && firstPage + pageCount > 0xFFFF)) {
        return Stm32NoError;
    }
    StartOperation();
    const auto pageAddress = [this](std::uint32_t page) { return device != nullptr ? device->PageToAddress(page) : 0; };
    if (commands.erase == kStm32CmdNone) {
        DebugTrace(true, "Stm32Flasher::EraseMemory() - ERASE command not implemented in bootloader.");
        Fault(Stm32Cause::NotOffered);
        NoteFailure(Stm32Step::Erase, pageAddress(firstPage));
        return Stm32CommandNotAvailable;
    }
    if (pageCount == kStm32MassEraseMarker) {
        DebugTrace(true, "Stm32Flasher::EraseMemory() - Performing mass erase.");
        if (device == nullptr || (device->flags & NoMassErase) == 0) {
            const Stm32Result result = MassErase();
            if (result != Stm32NoError) {
                NoteFailure(Stm32Step::Erase, pageAddress(0));
            }
            return result;
        }
        pageCount = device->AddressToPageCeil(device->flashEnd);
    }
    const bool legacy = commands.erase == kStm32CmdErase;
    if (legacy && firstPage + pageCount > kLegacyErasePageLimit) {
        // Its page numbers are one byte: erasing part of the range would
        // leave the rest unerasable, so nothing is sent.
        DebugTrace(true,
            "Stm32Flasher::EraseMemory() - The Erase command numbers pages 0 to 255 only: cannot erase %u "
            "pages starting from page: %u.",
            pageCount, firstPage);
        Fault(Stm32Cause::PagesOutOfReach);
        NoteFailure(Stm32Step::Erase, pageAddress(firstPage));
        return Stm32UnknownError;
    }
    const std::uint32_t chunkLimit = legacy ? kMaxLegacyErasePagesPerExchange : kMaxErasePagesPerExchange;
    int failures = 0;
    while (pageCount > 0) {
        if (StopRequested()) {
            DebugTrace(true, "Stm32Flasher::EraseMemory() - Stopped on request before page: %u.", firstPage);
            Fault(Stm32Cause::Interrupted);
            NoteFailure(Stm32Step::Erase, pageAddress(firstPage));
            return Stm32UnknownError;
        }
        const std::uint32_t chunk = std::min(pageCount, chunkLimit);
        const Stm32Result result = ErasePages(firstPage, chunk);
        if (result == Stm32NoError) {
            firstPage += chunk;
            pageCount -= chunk;
        } else if (++failures == kEraseFailureLimit) {
            DebugTrace(true, "Stm32Flasher::EraseMemory() - Failed to erase %u pages starting from page: %u.",
                       pageCount, firstPage);
            NoteFailure(Stm32Step::Erase, pageAddress(firstPage));
            return result;
        }
    }
    return Stm32NoError;
}

Stm32Result Stm32Flasher::MassErase()
{
    // The ACK comes when the whole flash is erased: allow the page-erase
    // limit for every page of the chip.
    const std::uint32_t limit = MassEraseTimeoutMs();
    port->PurgeReceiveBuffer();
    if (SendCommand(commands.erase) != Stm32NoError) {
        DebugTrace(true, "Stm32Flasher::MassErase() - Can't initiate chip mass erase!");
        return Stm32UnknownError;
    }
    if (commands.erase == kStm32CmdErase) {
        return SendCommandTimeout(0xFF, limit) == Stm32NoError ? Stm32NoError : Stm32UnknownError;
    }
    const std::uint8_t global[3] = {0xFF, 0xFF, 0x00};
    if (!Send(global, sizeof global)) {
        DebugTrace(true, "Stm32Flasher::MassErase() - Mass erase error.\n");
        return Stm32UnknownError;
    }
    if (GetAckTimeout(limit) != Stm32NoError) {
        DebugTrace(true,
                   "Stm32Flasher::MassErase() - Mass erase failed. Try specifying the number of pages to be erased.");
        return Stm32UnknownError;
    }
    return Stm32NoError;
}

Stm32Result Stm32Flasher::Go(std::uint32_t address)
{
    if (commands.go == kStm32CmdNone) {
        DebugTrace(true, "Stm32Flasher::Go() - GO command not implemented in bootloader.");
        return Stm32CommandNotAvailable;
    }
    Stm32Result result = Stm32UnknownError;
    for (int attempt = 0; attempt < kGoAttempts; ++attempt) {
        port->PurgeReceiveBuffer();
        result = SendCommand(commands.go);
        if (result != Stm32NoError) {
            DebugTrace(true, "Stm32Flasher::Go() - Failed to send GO command.");
            continue;
        }
        if (!WriteAddress(address)) {
            result = Stm32UnknownError;
            continue;
        }
        result = GetAckTimeout(kAckTimeoutMs);
        if (result == Stm32NoError) {
            return Stm32NoError;
        }
        DebugTrace(true, "Stm32Flasher::Go() - Failed to get ACK for GO command.");
    }
    return result;
}

}  // namespace corvane
