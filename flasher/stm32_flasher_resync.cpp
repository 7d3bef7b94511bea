// Bringing the bootloader back in step after a time-out or an unexpected
// byte, and finding out what a block whose write went wrong left in flash.
//
// A reply that comes after its time limit (a USB adapter's latency, a busy
// host) must never be read as the answer to the next request, and the
// bootloader may still be collecting the packet the client gave up on: a
// command sent again would then be taken as an address, a count or a page
// list. So: drop what arrives until the line is quiet; then complete whatever
// packet the bootloader collects with filler bytes until it answers NACK (a
// packet it collects is checked once complete, and a NACK leaves it waiting
// for a command); drop again; and check with Get ID that its replies are in
// step before the request goes out again.
//
// The fillers are 0xFF, with one 0xFE as the sixth byte. Wherever they land
// the bootloader refuses them: two of them never make a command (a code and
// its complement); five never make an address (their XOR check fails); 0xFF
// 0xFF as Read Memory's count fails its complement; as Extended Erase's count
// they ask for the mass erase, whose check byte (0x00) the next 0xFF fails;
// as Erase's count 0xFF asks for the global erase, likewise; as Write
// Memory's count 0xFF announces 256 bytes whose XOR check the 0xFE upsets.
// None of them is 0x7F, so a bootloader still waiting for its start byte
// does not take one for it.
#include <algorithm>
#include <chrono>
#include <iterator>

#include "flasher/stm32_flasher.h"
#include "serial/serial_port.h"
#include "support/debug_trace.h"

namespace corvane {

namespace {

// The line counts as quiet once nothing has come for this long.
constexpr std::uint32_t kQuietMs = 250;
// A line that never goes quiet is given up on after this long.
constexpr std::uint64_t kDrainLimitMs = 3000;
// How long to wait for a NACK after filler bytes: this, plus a quarter of a
// millisecond for every byte of the burst.
constexpr std::uint32_t kFillerReplyMs = 20;
// Single fillers first (a short packet such as an address ends with a few),
// then bursts that double, up to more than the longest packet (a Write
// Memory block: count, 256 bytes, checksum).
constexpr std::uint32_t kFillerBursts[] = {1, 1, 1, 1, 1, 1, 2, 4, 8, 16, 32, 64, 128, 256};
constexpr std::uint32_t kOddFillerAt = 5;
constexpr std::uint8_t kFiller = 0xFF;
constexpr std::uint8_t kOddFiller = 0xFE;
constexpr std::uint32_t kProbeReplyMs = 100;
constexpr int kResyncRounds = 3;

// The causes after which the bootloader may be out of step with the client:
// a reply that came late, went missing or was not the one expected.
bool OutOfStep(Stm32Cause cause)
{
    return cause == Stm32Cause::NoAnswer || cause == Stm32Cause::Busy || cause == Stm32Cause::UnexpectedByte
        || cause == Stm32Cause::ShortReply;
}

} // namespace

void Stm32Flasher::DrainUntilQuiet()
{
    const std::uint64_t end = ElapsedMilliseconds() + kDrainLimitMs;
    std::uint8_t byte = 0;
    std::uint32_t dropped = 0;
    while (ElapsedMilliseconds() < end && port->Read(byte, kQuietMs)) {
        ++dropped;
    }
    if (dropped != 0) {
        DebugTrace(true, "Stm32Flasher::Resync() - Dropped %u late bytes.", dropped);
    }
}

bool Stm32Flasher::LateAck()
{
    const std::uint64_t end = ElapsedMilliseconds() + kDrainLimitMs;
    std::uint8_t byte = 0;
    bool ack = false;
    while (ElapsedMilliseconds() < end && port->Read(byte, kQuietMs)) {
        ack = ack || byte == kStm32Ack;
    }
    if (ack) {
        DebugTrace(true, "Stm32Flasher::Resync() - The ACK came late.");
    }
    return ack;
}

bool Stm32Flasher::FillUntilNack()
{
    std::uint32_t sent = 0;
    for (const std::uint32_t burst : kFillerBursts) {
        std::uint8_t fillers[256];
        for (std::uint32_t i = 0; i < burst; ++i) {
            fillers[i] = sent + i == kOddFillerAt ? kOddFiller : kFiller;
        }
        if (!port->Write(fillers, burst)) {
            return false;
        }
        sent += burst;
        const std::uint64_t end = ElapsedMilliseconds() + kFillerReplyMs + burst / 4;
        std::uint8_t byte = 0;
        for (std::uint64_t now = ElapsedMilliseconds(); now < end; now = ElapsedMilliseconds()) {
            if (!port->Read(byte, static_cast<std::uint32_t>(end - now))) {
                break;
            }
            if (byte == kStm32Nack) {
                DebugTrace(true, "Stm32Flasher::Resync() - NACK after %u filler bytes.", sent);
                return true;
            }
        }
    }
    DebugTrace(true, "Stm32Flasher::Resync() - No NACK after %u filler bytes.", sent);
    return false;
}

bool Stm32Flasher::ProbeInStep()
{
    const std::uint8_t command[2] = {kStm32CmdGetId, kStm32CmdGetId ^ 0xFF};
    if (!port->Write(command, sizeof command)) {
        return false;
    }
    std::uint8_t reply[5] = {};
    const std::uint32_t count = port->Read(reply, sizeof reply, kProbeReplyMs);
    const auto id = static_cast<std::uint16_t>(reply[2] << 8 | reply[3]);
    return count == sizeof reply && reply[0] == kStm32Ack && reply[1] == 0x01 && reply[4] == kStm32Ack
        && (productId == 0 || id == productId);
}

bool Stm32Flasher::Resync()
{
    for (int round = 0; round < kResyncRounds; ++round) {
        DebugTrace(true, "Stm32Flasher::Resync() - Bringing the bootloader back in step (round %d).", round + 1);
        DrainUntilQuiet();
        if (!FillUntilNack()) {
            continue;
        }
        DrainUntilQuiet();
        if (ProbeInStep()) {
            DebugTrace(true, "Stm32Flasher::Resync() - In step again.");
            return true;
        }
    }
    DrainUntilQuiet();
    DebugTrace(true, "Stm32Flasher::Resync() - The bootloader does not come back in step.");
    return false;
}

Stm32Result Stm32Flasher::Recover(Stm32Result result)
{
    if (result == Stm32NoError) {
        return result;
    }
    if (!OutOfStep(lastCause)) {
        return result; // a NACK leaves the bootloader waiting for a command
    }
    if (!port->IsOpen()) {
        return result;
    }
    const Stm32Cause cause = lastCause;
    const std::uint8_t byte = lastByte;
    if (Resync()) {
        lastCause = cause;
        lastByte = byte;
    } else {
        Fault(Stm32Cause::Unresponsive);
    }
    return result;
}

void Stm32Flasher::RefusedCommand(Stm32Result result)
{
    if (result == Stm32Nak) {
        DebugTrace(true, "Stm32Flasher - Memory command refused: the chip's read-out protection is on.");
        Fault(Stm32Cause::ReadoutProtected, Stm32Nak);
    }
}

bool Stm32Flasher::Hopeless() const
{
    return lastCause == Stm32Cause::Unresponsive || lastCause == Stm32Cause::ReadoutProtected
        || lastCause == Stm32Cause::LineLost || !port->IsOpen();
}

bool Stm32Flasher::BackInStepAfterLateReply() const
{
    return OutOfStep(lastCause) && !Hopeless();
}

Stm32Flasher::BlockState Stm32Flasher::WrittenBlockState(
    const std::uint8_t* data, std::uint32_t length, std::uint32_t address)
{
    if (commands.readMemory == kStm32CmdNone) {
        return BlockState::Unknown;
    }
    const Stm32Cause cause = lastCause;
    const std::uint8_t byte = lastByte;
    std::uint8_t readBack[257] = {};
    if (ReadMemory(address, readBack, length + 1) != Stm32NoError) {
        if (!Hopeless()) {
            lastCause = cause;
            lastByte = byte;
        }
        return BlockState::Unknown;
    }
    const std::uint8_t* flash = readBack + 1;
    if (std::equal(data, data + length, flash)) {
        return BlockState::Holds;
    }
    const std::uint8_t erased = device != nullptr ? device->erasedValue : std::uint8_t{0xFF};
    if (std::all_of(flash, flash + length, [erased](std::uint8_t b) { return b == erased; })) {
        return BlockState::Erased;
    }
    const auto differs = std::mismatch(data, data + length, flash);
    Fault(Stm32Cause::NotErased, Stm32UnknownError, *differs.second);
    otherExpected = *differs.first;
    return BlockState::Other;
}

} // namespace corvane
