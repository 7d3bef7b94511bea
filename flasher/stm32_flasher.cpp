// Connection, identification, and reading, writing and starting memory: the
// bootloader client's exchanges (erasing is in stm32_flasher_erase.cpp).
#include "flasher/stm32_flasher.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "serial/serial_port.h"
#include "support/debug_trace.h"

namespace corvane {

namespace {

// Time limits in milliseconds.
constexpr std::uint32_t kAckTimeoutMs = 50;
// Used for the five-byte replies to Get ID and Get Version.
constexpr std::uint32_t kReplyTimeoutMs = 50;
constexpr std::uint32_t kGetReplyTimeoutMs = 150;
constexpr std::uint32_t kReadBlockTimeoutMs = 350;
// Much longer than the other ACK limits, because the chip acknowledges a data block only after
// programming it into memory.
constexpr std::uint32_t kWriteBlockAckTimeoutMs = 1000;

// Pauses.
constexpr auto kInitRetryPause = std::chrono::milliseconds(50);
// Also runs after the last failed attempt of ReadMemory, so a read that gives up returns only
// after this pause.
constexpr auto kReadRetryPause = std::chrono::milliseconds(350);
constexpr auto kAddressAckPause = std::chrono::milliseconds(5);
constexpr auto kWriteFailurePause = std::chrono::milliseconds(10);

// Applies to each stage of Connect separately. After one accepted start byte there can be up to 3
// × 3 × 3 = 27 Get requests before the next start byte is tried.
constexpr int kConnectAttempts = 3;
constexpr int kReadAttempts = 3;
constexpr int kGoAttempts = 3;
// The count byte on the line holds the number of bytes less one, so 0xFF stands for 256 and
// nothing larger can be expressed.
constexpr std::uint32_t kMaxTransfer = 256;
// Used in the trace to turn RAM addresses into sizes: a ramEnd of 0x20002000 gives 0x2000 >> 10 =
// 8.
constexpr std::uint32_t kRamBase = 0x20000000;

struct CommandNameEntry {
    std::uint8_t code;
    const char* name;
};

// The number of entries is part of the type. A number larger than the rows given would still
// compile and leave entries with a null name at the end. The row for kStm32CmdNone gives an empty
// command slot a name too.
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

// The bootloader's checksum: XOR over the bytes, 0 for an empty range. The receiver gets 0 when it
// XORs the same bytes and the checksum together.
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
    // The marker for an empty slot is tested first, so its own numeric value is never compared
    // with a real code. The outcome does not depend on the order in which the chip lists its
    // codes.
    entry = entry == kStm32CmdNone ? code : std::max(entry, code);
}

// Blocks the calling thread; a stop request made meanwhile is noticed only at the next check after
// the pause.
void Pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace

// Returns a text even for a code outside the table, so the result can go straight into a %s
// format.
const char* Stm32Flasher::CommandName(std::uint8_t code)
{
    for (const CommandNameEntry& entry : kCommandNames) {
        if (entry.code == code) {
            return entry.name;
        }
    }
    return "Non-existant command.";
}

// Takes a plain integer, so a value outside Stm32Result is possible and falls to the default text.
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

// Records why an exchange failed and hands the result back, so that callers can note the cause and
// return in one statement. A later fault replaces an earlier one; NoteFailure copies whichever
// came last into the failure record.
Stm32Result Stm32Flasher::Fault(Stm32Cause cause, Stm32Result result, std::uint8_t byte)
{
    lastCause = cause;
    lastByte = byte;
    return result;
}

// Finds the cause for a reply already known to be bad. The order matters: without a first byte
// there is nothing to inspect, and the length says something only once the reply has begun with an
// ACK.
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
    // What remains is a full-length reply that began with an ACK, so its closing byte is at fault.
    // For the Get ID reply ACK 01 04 40 00, the recorded byte is 00.
    return Fault(Stm32Cause::UnexpectedByte, Stm32UnknownError, reply[expected - 1]);
}

// Clears the traces of the previous operation, so that a failure noted later cannot carry an old
// cause or byte.
void Stm32Flasher::StartOperation()
{
    failure = {};
    lastCause = Stm32Cause::None;
    lastByte = 0;
}

// Turns the last recorded fault into the failure shown to the user. Call it after the failing
// exchange and before another one, which could replace lastCause.
void Stm32Flasher::NoteFailure(Stm32Step step, std::uint32_t address)
{
    // Starting from an empty record keeps fields not filled here, such as expected and the
    // checksums, at zero.
    failure = {};
    failure.step = step;
    failure.address = address;
    // A port that has closed itself went away under the exchange, whatever
    // the exchange saw of it.
    failure.cause = port->IsOpen() ? lastCause : Stm32Cause::LineLost;
    failure.byte = lastByte;
    failure.productId = productId;
}

// Drops input that is still waiting, so that leftovers of an earlier exchange are not read as the
// answer to the next request.
void Stm32Flasher::Drain()
{
    if (fastMode) {
        port->DiscardInput();
    } else {
        port->PurgeReceiveBuffer();
    }
}

// A failed write is recorded here as a lost line, so callers only return an error result and need
// not set a cause themselves.
bool Stm32Flasher::Send(const std::uint8_t* bytes, std::uint32_t length)
{
    if (port->Write(bytes, length)) {
        return true;
    }
    Fault(Stm32Cause::LineLost);
    return false;
}

// Waits for a single byte and sorts it. A NACK has its own result, Stm32Nak, on which
// SendInitSequence and WriteMemory rely; silence, BUSY and other bytes are told apart through
// lastCause.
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
    // A command travels with its complement, which lets the bootloader detect a damaged byte: 0x11
    // is followed by 0xEE. XOR works on int, hence the cast back to one byte.
    const std::uint8_t command[2] = {code, static_cast<std::uint8_t>(code ^ 0xFF)};
    if (!Send(command, sizeof command)) {
        DebugTrace(true, "SendCommandTimeout() - Failed to send command: 0x%02X", code);
        return Stm32UnknownError;
    }
    return GetAckTimeout(timeoutMs);
}

// Sends the address with its high byte first and the checksum last: 0x08000100 goes out as 08 00
// 01 00 09. The bootloader's ACK is left for the caller to read.
bool Stm32Flasher::WriteAddress(std::uint32_t address)
{
    std::uint8_t bytes[5] = {static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
                             static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address), 0};
    bytes[4] = XorOf(bytes, 4);
    return Send(bytes, sizeof bytes);
}

Stm32Result Stm32Flasher::SendInitSequence()
{
    // An old byte left in the buffer could otherwise pass for the answer to the start byte.
    port->PurgeReceiveBuffer();
    // The start byte goes out alone, without a complement, as the bootloader uses it to measure
    // the baud rate.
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

// Expects five bytes: ACK, a length byte, the id in two bytes and a closing ACK. On success device
// and productId are set, and TraceDeviceDetails depends on both.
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
    // The high byte comes first, so 0x04 and 0x40 give 0x0440.
    productId = static_cast<std::uint16_t>(reply[2] << 8 | reply[3]);
    DebugTrace(true, "Stm32Flasher::GetId() - Read %d bytes response to STM32_CMD_GID, PID = 0x%04X.",
               static_cast<int>(count), productId);
    // Both members are set before the check for an unknown chip. An unknown id thus stays in
    // productId for the failure message, while device becomes null and GetDeviceInfo reports no
    // chip.
    device = FindDevice(productId);
    if (device == nullptr) {
        DebugTrace(true, "Stm32Flasher::Connect() -Unknown/unsupported device (Device ID: 0x%03x).", productId);
        return Fault(Stm32Cause::UnknownProductId);
    }
    DebugTrace(true, "Stm32Flasher::Connect() - Connected to Device ID: 0x%03x, %s", productId, device->name);
    return Stm32NoError;
}

// The reply is ACK, version, two option bytes and a closing ACK.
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
    // Stored only after both ACKs have been checked, so a damaged reply leaves the earlier values
    // in place.
    bootloaderStatus = {reply[1], reply[2], reply[3]};
    DebugTrace(true,
               "Stm32Flasher::GetVersion() - bootloader version: 0x%02x, option1: 0x%02x, option2: 0x%02x, "
               "bytes read: %u.",
               reply[1], reply[2], reply[3], count);
    return Stm32NoError;
}

// Files one offered code in the slot for its purpose. Variants of a command share a slot, so the
// code stored there, and not the slot, tells which variant to send. Unknown codes are only traced.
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
        // unknownSeen belongs to the caller and lasts for a whole reply: the first unknown code
        // opens the trace message and later ones are added to it.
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
    // Sized for the largest announced count: ACK and N, the version, 255 codes and the closing
    // ACK, 259 bytes in all. No value of N can overrun it.
    std::uint8_t reply[2 + 1 + 255 + 1] = {};
    // The first two bytes are read alone because the second one tells how many more will follow.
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
        // The comparison guards an unsigned subtraction that would wrap to a huge wait once the
        // deadline has passed. If the first two bytes took 40 ms, 110 ms are left.
        const auto left = static_cast<std::uint32_t>(deadline > now ? deadline - now : 0);
        // The 2u stands for the version byte and the closing ACK. With N = 11 this asks for 13
        // more bytes, 15 in all.
        count += port->Read(reply + 2, reply[1] + 2u, left);
    }
    bootloaderStatus.version = reply[2];
    const std::uint32_t codeCount = reply[1];
    DebugTrace(true, "Stm32Flasher::GetCommandSet() - Number of commands:%u, bootloader version: 0x%02X.",
               codeCount, bootloaderStatus.version);
    // Codes start at index 3. With N = 11 and 15 bytes received, the loop covers 3 to 13 and
    // leaves out the closing ACK at 14. The second bound stops it at the bytes that really
    // arrived.
    const std::uint32_t end = std::min(codeCount + 3, count);
    bool unknownSeen = false;
    for (std::uint32_t i = 3; i < end; ++i) {
        StoreCommandCode(reply[i], unknownSeen);
    }
    return Stm32NoError;
}

// Uses device without a check, so it may run only after GetId has succeeded; Connect calls it once
// all the stages are through.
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

// Synchronises, then identifies the chip, its version and its commands. The two output references
// are written only on success; after a failure they keep their old contents, and the failure
// record holds the cause.
bool Stm32Flasher::Connect(
    const Stm32Device*& deviceOut, Stm32BootloaderStatus& statusOut, std::uint32_t startWindowMs, bool resync)
{
    StartOperation();
    bootloaderStatus = {};
    productId = 0;
    // Empties the twelve command slots, since GetCommandSet fills only those the chip offers and
    // codes from a previous chip would otherwise remain.
    commands = {kStm32CmdNone, kStm32CmdNone, kStm32CmdNone, kStm32CmdNone, kStm32CmdNone, kStm32CmdNone,
                kStm32CmdNone, kStm32CmdNone, kStm32CmdNone, kStm32CmdNone, kStm32CmdNone, kStm32CmdNone};
    port->PurgeReceiveBuffer();

    // Each stage has three attempts; a stage that runs out of them hands
    // control back to the next attempt of the stage around it. A start window
    // keeps the start bytes coming until it has passed; the wait for each
    // one's answer paces them.
    const std::uint64_t windowEnd = ElapsedMilliseconds() + startWindowMs;
    // done is the number of starts already made. With a window of 0 the time limit has passed at
    // once and three starts are made; with 5000 they go on until 5 seconds have passed, and three
    // are made even if the window ends sooner.
    const auto anotherStart
        = [&](int done) { return !StopRequested() && (done < kConnectAttempts || ElapsedMilliseconds() < windowEnd); };
    for (int init = 0; anotherStart(init); ++init) {
        if (SendInitSequence() != Stm32NoError) {
            DebugTrace(true, "Stm32Flasher::Connect() - Failed to sent Init Sequence.");
            // Counts the start that has just failed, hence init + 1: it asks whether the loop
            // would go round again.
            const bool lastStart = !anotherStart(init + 1);
            // Resync stands last because it sends bytes to the chip and must run only when the
            // other conditions hold: the caller permits it, no start is left, and the chip was
            // silent. If it succeeds, control goes on to the id stage as after a normal start.
            if (!resync || !lastStart || lastCause != Stm32Cause::NoAnswer || !Resync()) {
                if (startWindowMs == 0) {
                    Pause(kInitRetryPause);
                }
                continue;
            }
            DebugTrace(true, "Stm32Flasher::Connect() - The bootloader answers filler bytes: it runs already.");
        }
        // A reply that comes late is dropped before the next attempt, never
        // taken for the next request's.
        for (int id = 0; id < kConnectAttempts && !StopRequested(); ++id) {
            if (GetId() != Stm32NoError) {
                DebugTrace(true, "Stm32Flasher::Connect() - Failed to get id.");
                DrainUntilQuiet();
                continue;
            }
            // This loop and the one inside it do not test for a stop request; the next id attempt
            // or start byte does.
            for (int version = 0; version < kConnectAttempts; ++version) {
                if (GetVersion() != Stm32NoError) {
                    DebugTrace(true, "Stm32Flasher::Connect() - Failed to get version.");
                    DrainUntilQuiet();
                    continue;
                }
                for (int get = 0; get < kConnectAttempts; ++get) {
                    if (GetCommandSet() == Stm32NoError) {
                        TraceDeviceDetails();
                        deviceOut = device;
                        statusOut = bootloaderStatus;
                        return true;
                    }
                    DrainUntilQuiet();
                }
            }
        }
    }
    if (StopRequested()) {
        // Replaces the cause left by the last exchange, so it has to come before NoteFailure
        // copies lastCause.
        Fault(Stm32Cause::Interrupted);
    }
    NoteFailure(Stm32Step::Connect, 0);
    return false;
}

// Sends nothing and only repeats what the client already holds. Without a chip both outputs are
// cleared, unlike in a failed Connect.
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

// Length includes the leading ACK, so buffer[0] receives the ACK and the data starts at buffer[1].
// Reading 256 bytes takes a length of 257 and a buffer of that size.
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
        // Each attempt is a whole new exchange, so what is left of the previous one is dropped
        // first.
        Drain();
        result = SendCommand(commands.readMemory);
        if (result != Stm32NoError) {
            DebugTrace(true, "Stm32Flasher::ReadMemory() - Failed to send command: 0x%2X, reason: %s.",
                       commands.readMemory, ResultName(result));
            // Called only when the command itself was not accepted, not for a failure at the
            // address or the data.
            RefusedCommand(result);
        } else if (!WriteAddress(address)) {
            DebugTrace(true, "Stm32Flasher::ReadMemory() - Failed to send address range.");
            result = Stm32UnknownError;
        } else if ((result = GetAckTimeout(kAckTimeoutMs)) != Stm32NoError) {
            DebugTrace(true, "Stm32Flasher::ReadMemory() - Failed to get ACK for read address: 0x%08X, reason:%s.",
                       address, ResultName(result));
        } else {
            // One is taken off for the ACK and one because the count is sent less one: a length of
            // 257 gives 255, which requests 256 bytes.
            const std::uint8_t n = static_cast<std::uint8_t>(length - 2);
            const std::uint8_t count[2] = {n, static_cast<std::uint8_t>(n ^ 0xFF)};
            // The next byte read must be the ACK for the count, because it becomes buffer[0].
            Drain();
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
        Recover(result);
        // Ends the attempts early, without the long pause, when another one would be pointless.
        if (Hopeless()) {
            return result;
        }
        Pause(kReadRetryPause);
    }
    DebugTrace(true, "Stm32Flasher::ReadMemory() - Read attempt failed after multiple tries.");
    return result;
}

// Makes a single attempt and does not repeat it. After a failure, blockInDoubt tells whether the
// chip may have written the data all the same.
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

    // Cleared before the exchange, so a refused command or address leaves it false: no data has
    // been sent by then.
    blockInDoubt = false;
    Drain();
    Stm32Result result = SendCommand(commands.writeMemory);
    if (result != Stm32NoError) {
        DebugTrace(true, "Stm32Flasher::WriteMemory() - Failed to send command: %s (0x%2X), reason: %s.",
                   CommandName(commands.writeMemory), commands.writeMemory, ResultName(result));
        RefusedCommand(result);
        Pause(kWriteFailurePause);
        return Recover(result);
    }
    if (!WriteAddress(address)) {
        DebugTrace(true, "Stm32Flasher::WriteMemory() - Failed to write address and checksum.");
        Pause(kWriteFailurePause);
        return Stm32UnknownError;
    }
    if (!fastMode) {
        Pause(kAddressAckPause);
    }
    result = GetAckTimeout(kAckTimeoutMs);
    if (result != Stm32NoError) {
        DebugTrace(true, "Stm32Flasher::WriteMemory() - Failed to receive ACK for address and checksum.");
        Pause(kWriteFailurePause);
        return Recover(result);
    }

    // Count byte (bytes − 1), the data padded with 0xFF to a multiple of 4, checksum.
    std::uint8_t block[kMaxTransfer + 2] = {};
    // Rounds up to the next multiple of 4: 5 becomes 8, while 8 stays 8.
    const std::uint32_t aligned = (length + 3) & ~std::uint32_t{3};
    // For 8 bytes this is 7; for the full 256 it is 255, which still fits in the byte.
    block[0] = static_cast<std::uint8_t>(aligned - 1);
    std::copy(data, data + length, block + 1);
    // With a length of 5, the data fills block[1] to block[5] and the padding block[6] to
    // block[8].
    std::fill(block + 1 + length, block + 1 + aligned, std::uint8_t{0xFF});
    // The checksum covers the count byte as well as the data. For 8 data bytes it runs over
    // block[0] to block[8] and goes into block[9], which makes 10 bytes to send.
    block[aligned + 1] = XorOf(block, aligned + 1);

    Drain();
    if (!Send(block, aligned + 2)) {
        DebugTrace(true, "Stm32Flasher::WriteMemory() - Failed to send data block.");
        Pause(kWriteFailurePause);
        return Stm32UnknownError;
    }
    result = GetAckTimeout(kWriteBlockAckTimeoutMs);
    if (result == Stm32NoError) {
        return Stm32NoError;
    }
    // A NACK says the block was refused; anything else leaves it unknown
    // whether the chip has written it.
    blockInDoubt = result != Stm32Nak;
    DebugTrace(true, "Stm32Flasher::WriteMemory() - Failed to receive ACK for data block.");
    Pause(kWriteFailurePause);
    return Recover(result);
}

// Success means the bootloader acknowledged the address. Whether the started program then runs
// properly is not tested.
Stm32Result Stm32Flasher::Go(std::uint32_t address)
{
    if (commands.go == kStm32CmdNone) {
        DebugTrace(true, "Stm32Flasher::Go() - GO command not implemented in bootloader.");
        return Stm32CommandNotAvailable;
    }
    Stm32Result result = Stm32UnknownError;
    for (int attempt = 0; attempt < kGoAttempts; ++attempt) {
        Drain();
        result = SendCommand(commands.go);
        if (result != Stm32NoError) {
            DebugTrace(true, "Stm32Flasher::Go() - Failed to send GO command.");
            RefusedCommand(result);
        } else if (!WriteAddress(address)) {
            result = Stm32UnknownError;
        } else if ((result = GetAckTimeout(kAckTimeoutMs)) == Stm32NoError || LateAck()) {
            return Stm32NoError;
        } else {
            DebugTrace(true, "Stm32Flasher::Go() - Failed to get ACK for GO command.");
            if (lastCause == Stm32Cause::NoAnswer) {
                continue; // whether it has started the code is unknown: no filler bytes to a program
            }
        }
        // Reached after a refused command, a failed write or a wrong answer to the address, but
        // not after silence there, which has gone back to the loop above.
        Recover(result);
        if (Hopeless()) {
            break;
        }
    }
    return result;
}

}  // namespace corvane
