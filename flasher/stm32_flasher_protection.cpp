// Read-out and write protection commands and memory checksums.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "flasher/stm32_flasher.h"
#include "serial/serial_port.h"
#include "support/debug_trace.h"

namespace corvane {

namespace {

// Drives the bootloader's protection commands and obtains checksums of memory ranges. The protect
// and unprotect methods differ in command code, timeout, messages and payload, and share one
// exchange: drain, send the command, send a list if there is one, wait for the closing ACK. A
// checksum comes from the chip when its bootloader has the command; otherwise the range is read
// back in chunks and summed here with the same routine that yields the expected value during
// verification. A command marked as absent is turned away before any byte is sent.
constexpr std::uint32_t kProtectionAckTimeoutMs = 50;
// The protection commands answer their second ACK only once the chip has
// rewritten its option bytes (Readout Unprotect: after erasing the whole
// flash as well), just before it resets.
constexpr std::uint32_t kOptionBytesTimeoutMs = 5000;
// The count travels as one byte holding the number less one, so 256 is the most it can express.
constexpr std::uint32_t kMaxProtectSectors = 256;
// Has to stay a multiple of 4, because ComputeCrc takes whole words only.
constexpr std::uint32_t kCrcChunk = 256;
// The CRC-32 polynomial in its most-significant-bit-first form, with the x^32 term implied; it
// fits the left shifts in ComputeCrc.
constexpr std::uint32_t kCrcPolynomial = 0x04C11DB7;

// How long the bootloader may take to checksum a range: a fixed allowance
// plus a generous 8 ms per KiB.
std::uint32_t CrcReplyTimeoutMs(std::uint32_t length) { return 2000 + length / 128; }

}  // namespace

// Returns Stm32CommandNotAvailable without touching the port when the code is kStm32CmdNone, so
// callers can tell a missing command from a failed one. With listLength 0 the list pointer is not
// used.
Stm32Result Stm32Flasher::ProtectionCommand(std::uint8_t code, std::uint32_t timeoutMs, const char* notOffered,
    const char* refused, const std::uint8_t* list, std::uint32_t listLength)
{
    if (code == kStm32CmdNone) {
        DebugTrace(true, "%s", notOffered);
        return Stm32CommandNotAvailable;
    }
    Drain();
    if (SendCommand(code) != Stm32NoError) {
        return Recover(Stm32UnknownError);
    }
    if (listLength != 0 && !Send(list, listLength)) {
        return Stm32UnknownError;
    }
    const Stm32Result result = GetAckTimeout(timeoutMs);
    if (result == Stm32Nak) {
        DebugTrace(true, "%s", refused);
    }
    // A NAK and a missing ACK both go to Recover as Stm32UnknownError; the trace above is what
    // tells a refusal apart here.
    return result == Stm32NoError ? Stm32NoError : Recover(Stm32UnknownError);
}

Stm32Result Stm32Flasher::ReadoutProtect()
{
    return ProtectionCommand(commands.readoutProtect, kOptionBytesTimeoutMs,
        "Error: READOUT PROTECT command not implemented in bootloader.", "Error: Failed to READOUT PROTECT.");
}

Stm32Result Stm32Flasher::ReadoutUnprotect()
{
    // The erase comes before the option bytes are rewritten and both happen ahead of the second
    // ACK, so the two allowances are added.
    return ProtectionCommand(commands.readoutUnprotect, MassEraseTimeoutMs() + kOptionBytesTimeoutMs,
        "Error: READOUT UNPROTECT command not implemented in bootloader.", "Error: Failed to READOUT UNPROTECT.");
}

// The chip resets once protection is lifted, which ends the bootloader session, so success here
// means that a new Connect succeeded as well.
bool Stm32Flasher::LiftReadoutProtection(std::uint32_t startWindowMs)
{
    StartOperation();
    const Stm32Result result = ReadoutUnprotect();
    if (result != Stm32NoError) {
        // ProtectionCommand returns early for a missing command without recording a cause, so the
        // cause is set here before NoteFailure.
        if (result == Stm32CommandNotAvailable) {
            Fault(Stm32Cause::NotOffered, result);
        }
        NoteFailure(Stm32Step::Unprotect, 0);
        return false;
    }
    DebugTrace(true, "Stm32Flasher::LiftReadoutProtection() - Read-out protection lifted; connecting again.");
    const Stm32Device* identified = nullptr;
    Stm32BootloaderStatus status;
    return Connect(identified, status, startWindowMs);
}

Stm32Result Stm32Flasher::WriteProtect(const std::uint8_t* sectors, std::uint32_t sectorCount)
{
    // Zero must be turned away too: less one, it would wrap to 0xFF and announce 256 sectors.
    if (sectorCount == 0 || sectorCount > kMaxProtectSectors) {
        DebugTrace(true, "Error: WRITE PROTECT takes 1 to 256 sectors, not %u.", sectorCount);
        return Stm32UnknownError;
    }
    // The number of sectors less one, the sector codes, their XOR.
    std::vector<std::uint8_t> list{static_cast<std::uint8_t>(sectorCount - 1)};
    list.insert(list.end(), sectors, sectors + sectorCount);
    // The XOR covers the count byte as well as the codes: sectors 2 and 5 give 01 02 05 and the
    // checksum 06.
    std::uint8_t checksum = 0;
    for (std::uint8_t byte : list) {
        checksum ^= byte;
    }
    list.push_back(checksum);
    return ProtectionCommand(commands.writeProtect, kOptionBytesTimeoutMs,
        "Error: WRITE PROTECT command not implemented in bootloader.", "Error: Failed to WRITE PROTECT\n", list.data(),
        static_cast<std::uint32_t>(list.size()));
}

Stm32Result Stm32Flasher::WriteUnprotect()
{
    return ProtectionCommand(commands.writeUnprotect, kOptionBytesTimeoutMs,
        "Error: WRITE UNPROTECT command not implemented in bootloader.", "Error: Failed to WRITE UNPROTECT\n");
}

// Asks the chip for the checksum in steps that must keep this order: command, address, length, a
// further ACK when the calculation is done, then the reply. The crc argument is assigned only on
// success.
Stm32Result Stm32Flasher::CrcMemory(std::uint32_t address, std::uint32_t length, std::uint32_t& crc)
{
    if (address % 4 != 0 || length % 4 != 0) {
        DebugTrace(true, "Start and end addresses must be 4 byte aligned");
        return Stm32UnknownError;
    }
    if (commands.crc == kStm32CmdNone) {
        DebugTrace(true, "Error: CRC command not implemented in bootloader.");
        return Fault(Stm32Cause::NotOffered, Stm32CommandNotAvailable);
    }
    Drain();
    if (const Stm32Result result = SendCommand(commands.crc); result != Stm32NoError) {
        RefusedCommand(result);
        return Recover(Stm32UnknownError);
    }
    if (!WriteAddress(address) || GetAckTimeout(kProtectionAckTimeoutMs) != Stm32NoError) {
        return Recover(Stm32UnknownError);
    }
    // The length goes out most significant byte first, followed by the XOR of its four bytes:
    // 0x1200 is sent as 00 00 12 00 12.
    std::uint8_t lengthBytes[5] = {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                                   static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0};
    lengthBytes[4] = static_cast<std::uint8_t>(lengthBytes[0] ^ lengthBytes[1] ^ lengthBytes[2] ^ lengthBytes[3]);
    // The second ACK may come only once the chip has gone through the range.
    if (!Send(lengthBytes, sizeof lengthBytes) || GetAckTimeout(kProtectionAckTimeoutMs) != Stm32NoError
        || GetAckTimeout(CrcReplyTimeoutMs(length)) != Stm32NoError) {
        return Recover(Stm32UnknownError);
    }
    std::uint8_t reply[5] = {};
    const std::uint32_t count = port->Read(reply, sizeof reply, CrcReplyTimeoutMs(length));
    if (count != sizeof reply) {
        // Silence and a reply cut short are recorded as different causes.
        return Recover(Fault(count == 0 ? Stm32Cause::NoAnswer : Stm32Cause::ShortReply));
    }
    if (reply[4] != (reply[0] ^ reply[1] ^ reply[2] ^ reply[3])) {
        return Recover(Fault(Stm32Cause::UnexpectedByte, Stm32UnknownError, reply[4]));
    }
    crc = static_cast<std::uint32_t>(reply[0]) << 24 | static_cast<std::uint32_t>(reply[1]) << 16 |
          static_cast<std::uint32_t>(reply[2]) << 8 | reply[3];
    return Stm32NoError;
}

// Gives the same kind of result with or without the bootloader command. A zero length on the
// reading path skips the loop and yields the initial value 0xFFFFFFFF.
Stm32Result Stm32Flasher::GetMemoryCrc(std::uint32_t address, std::uint32_t length, std::uint32_t& crc)
{
    if (address % 4 != 0 || length % 4 != 0) {
        DebugTrace(true, "Start address: 0x%08X and length: %u  must be 4 byte aligned.", address, length);
        return Stm32UnknownError;
    }
    if (commands.crc != kStm32CmdNone) {
        return CrcMemory(address, length, crc);
    }
    // The bootloader cannot checksum: read the range and do it here.
    std::uint32_t checksum = 0xFFFFFFFF;
    std::uint32_t done = 0;
    while (done < length) {
        // As length is a multiple of 4, so is each chunk: 600 bytes are read as 256, 256 and 88.
        const std::uint32_t chunk = std::min(kCrcChunk, length - done);
        std::uint8_t buffer[kCrcChunk + 1] = {};
        if (ReadMemory(address + done, buffer, chunk + 1) != Stm32NoError) {
            std::fprintf(stderr, "Failed to read memory at address 0x%08x, target write-protected?", address + done);
            return Stm32UnknownError;
        }
        // The data starts at the second byte of the buffer. Feeding the previous result back in
        // makes the chunks add up to one checksum over the whole range.
        checksum = ComputeCrc(checksum, buffer + 1, chunk);
        done += chunk;
        std::fprintf(stderr, "\rCRC address 0x%08x (%.2f%%) ", address + done,
                     static_cast<double>(100.0f / static_cast<float>(length) * static_cast<float>(done)));
        std::fflush(stderr);
    }
    DebugTrace(true, "Done.\n");
    crc = checksum;
    return Stm32NoError;
}

// Takes the data as little-endian words, shifts out the top bit first and applies no final
// inversion. Starting from 0xFFFFFFFF, the bytes FF FF FF FF cancel the register and give 0. A
// length that is not whole words also returns 0, so callers align or pad beforehand.
std::uint32_t Stm32Flasher::ComputeCrc(std::uint32_t crc, const std::uint8_t* data, std::uint32_t length)
{
    if (length % 4 != 0) {
        DebugTrace(true, "Buffer length must be multiple of 4 bytes\n");
        return 0;
    }
    for (std::uint32_t i = 0; i < length; i += 4) {
        crc ^= static_cast<std::uint32_t>(data[i]) | static_cast<std::uint32_t>(data[i + 1]) << 8 |
               static_cast<std::uint32_t>(data[i + 2]) << 16 | static_cast<std::uint32_t>(data[i + 3]) << 24;
        for (int bit = 0; bit < 32; ++bit) {
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ kCrcPolynomial : crc << 1;
        }
    }
    return crc;
}

}  // namespace corvane
