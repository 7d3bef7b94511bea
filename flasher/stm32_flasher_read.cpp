// Reading a range of the chip's memory back whole, for a copy of its firmware.
#include <algorithm>
#include <vector>

#include "flasher/programming_progress.h"
#include "flasher/stm32_flasher.h"
#include "support/debug_trace.h"

namespace corvane {

namespace {

// Copies a memory range into a vector block by block, reporting progress and checking for a stop
// request before each block. The bytes gathered so far serve as the position, so address,
// remaining length and percentage all follow from one size. The caller's vector is replaced only
// after the last block has arrived; a stop or a failed read leaves it as it was.
constexpr std::uint32_t kReadBlockSize = 256;

} // namespace

bool Stm32Flasher::ReadRange(
    std::uint32_t address, std::uint32_t length, std::vector<std::uint8_t>& bytes, ProgrammingProgress& progress)
{
    StartOperation();
    if (device == nullptr) {
        DebugTrace(true, "Stm32Flasher::ReadRange() - Device not connected.");
        progress.SetFailed();
        return false;
    }
    DebugTrace(true, "Stm32Flasher::ReadRange() - Reading %u bytes from address: 0x%08X.", length, address);
    std::vector<std::uint8_t> read;
    read.reserve(length);
    while (read.size() < length) {
        const auto at = static_cast<std::uint32_t>(address + read.size());
        if (StopRequested()) {
            DebugTrace(true, "Stm32Flasher::ReadRange() - Stopped on request at address: 0x%08X.", at);
            Fault(Stm32Cause::Interrupted);
            NoteFailure(Stm32Step::Read, at);
            progress.SetFailed();
            return false;
        }
        const std::uint32_t chunk = std::min(kReadBlockSize, length - static_cast<std::uint32_t>(read.size()));
        // One byte longer than the data, which ReadMemory places from index 1 on; hence chunk + 1
        // here and block + 1 below.
        std::uint8_t block[kReadBlockSize + 1] = {};
        const Stm32Result result = ReadMemory(at, block, chunk + 1);
        if (result != Stm32NoError) {
            DebugTrace(true, "Stm32Flasher::ReadRange() - Failed to read memory at address: 0x%08X, reason: %s.", at,
                ResultName(result));
            NoteFailure(Stm32Step::Read, at);
            progress.SetFailed();
            return false;
        }
        read.insert(read.end(), block + 1, block + 1 + chunk);
        // The product needs 64 bits: times 100, a 32-bit size would wrap beyond 42,949,672 bytes.
        // A zero length never enters the loop, so it cannot divide by zero.
        progress.SetProgressPercent(static_cast<std::uint8_t>(std::uint64_t{read.size()} * 100 / length));
    }
    DebugTrace(true, "Stm32Flasher::ReadRange() - Read complete.");
    bytes = std::move(read);
    progress.SetFinished();
    return true;
}

} // namespace corvane
