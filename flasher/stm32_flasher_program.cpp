// Writing, verifying and starting a whole program image.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "flasher/image_layout.h"
#include "flasher/program_parser.h"
#include "flasher/programming_progress.h"
#include "flasher/stm32_flasher.h"
#include "support/debug_trace.h"

namespace corvane {

namespace {

constexpr std::uint32_t kBlockSize = 256;
constexpr int kWriteAttempts = 3;
// Attempts that failed on a late or lost reply, after which the bootloader
// came back in step, say nothing about the block: they have a budget of
// their own, so an adapter that is late now and then cannot use up the
// attempts meant for a block the chip refuses.
constexpr int kResyncedWriteAttempts = 12;
constexpr int kVerifyPasses = 3;
constexpr auto kBlockPause = std::chrono::milliseconds(100);

// Initial stack pointer of a code stub run from RAM.
constexpr std::uint32_t kStubStackPointer = 0x20002000;

// Thumb stubs that reset the chip.
constexpr std::uint8_t kResetStub[] = {0x01, 0x49, 0x02, 0x4A, 0x0A, 0x60, 0xFE, 0xE7,
                                       0x0C, 0xED, 0x00, 0xE0, 0x04, 0x00, 0xFA, 0x05};
constexpr std::uint8_t kOblLaunchStub[] = {0x01, 0x49, 0x02, 0x4A, 0x0A, 0x60, 0xFE, 0xE7,
                                           0x10, 0x20, 0x02, 0x40, 0x00, 0x20, 0x00, 0x00};
constexpr std::uint8_t kPemptyResetStub[] = {
    0x08, 0x48, 0x00, 0x68, 0x01, 0x30, 0x41, 0x1E, 0x88, 0x41, 0x07, 0x49, 0x07, 0x4A, 0x0B,
    0x68, 0x13, 0x40, 0x5C, 0x1E, 0xA3, 0x41, 0x98, 0x42, 0x00, 0xD1, 0x0A, 0x60, 0x04, 0x48,
    0x05, 0x49, 0x01, 0x60, 0xFE, 0xE7, 0x00, 0x00, 0x00, 0x08, 0x10, 0x20, 0x02, 0x40, 0x00,
    0x00, 0x02, 0x00, 0x0C, 0xED, 0x00, 0xE0, 0x04, 0x00, 0xFA, 0x05};

std::uint8_t PercentDone(std::uint32_t done, std::uint32_t size)
{
    return static_cast<std::uint8_t>(done * 100 / size);
}

// Write Memory pads a block to whole words with this byte.
constexpr std::uint8_t kWordPadding = 0xFF;

// Whether a block, as Write Memory puts it into the flash (padded to whole
// words), holds nothing but the value erased flash reads: a page just erased
// holds it already, so the block need not go on the wire.
bool HoldsOnlyErasedValue(const std::uint8_t* block, std::uint32_t length, std::uint8_t erased)
{
    if (length % 4 != 0 && erased != kWordPadding) {
        return false;
    }
    return std::all_of(block, block + length, [erased](std::uint8_t byte) { return byte == erased; });
}

void AppendLittleEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

}  // namespace

bool Stm32Flasher::Program(ProgramParser& image, ProgrammingProgress& progress)
{
    StartOperation();
    if (device == nullptr) {
        DebugTrace(true, "Stm32Flasher::Program() - Device not connected.");
        progress.SetFailed();
        return false;
    }
    DebugTrace(true, "Stm32Flasher::Program() - Programming started.");
    image.Rewind();
    if (std::string refusal; !image.FitsDevice(*device, refusal)) {
        DebugTrace(true, "Stm32Flasher::Program() - %s.", refusal.c_str());
        progress.SetFailed();
        return false;
    }
    // Only the pages that hold the image's bytes are erased: a range the
    // image leaves out (a resident boot loader below it) stays as it was.
    const ImageLayout layout(image);
    for (const PageRun& run : layout.PageRuns(*device)) {
        if (EraseMemory(run.firstPage, run.pageCount) != Stm32NoError) {
            DebugTrace(true, "Stm32Flasher::Program() - Failed to erase %u memory pages, starting at page: %u.",
                run.pageCount, run.firstPage);
            progress.SetFailed();
            return false;
        }
    }

    std::uint32_t done = 0;
    for (const ImageRegion& span : layout.Spans()) {
        for (std::uint32_t offset = 0; offset < span.length;) {
            const std::uint32_t address = span.address + offset;
            if (StopRequested()) {
                DebugTrace(true, "Stm32Flasher::Program() - Stopped on request at address: 0x%08X.", address);
                Fault(Stm32Cause::Interrupted);
                NoteFailure(Stm32Step::Write, address);
                progress.SetFailed();
                return false;
            }
            std::uint8_t block[kBlockSize];
            const std::uint32_t length = std::min(span.length - offset, kBlockSize);
            layout.CopyBytes(address, length, block);
            // Verify reads such a block back like any other: a page the
            // erase missed is found there.
            const bool erasedAlready = HoldsOnlyErasedValue(block, length, device->erasedValue);
            if (erasedAlready) {
                DebugTrace(true,
                    "Stm32Flasher::Program() - The block at address: 0x%08X holds only the erased value 0x%02X: "
                    "not written.",
                    address, device->erasedValue);
            } else if (!ProgramPage(block, length, address)) {
                DebugTrace(true, "Stm32Flasher::Program() - Failed to finish programming.");
                progress.SetFailed();
                return false;
            }
            offset += length;
            done += length;
            const std::uint8_t percent = PercentDone(done, layout.TotalBytes());
            progress.SetProgressPercent(percent);
            DebugTrace(true, "Stm32Flasher::Program() - Set percent complete to %u %%.", percent);
            if (!erasedAlready) {
                BlockPause();
            }
        }
    }
    DebugTrace(true, "Stm32Flasher::Program() - Programming complete.");
    progress.SetFinished();
    return true;
}

// A block whose ACK went missing may have been written all the same, and
// flash that is no longer erased cannot be written again: before another
// attempt the block is read back, skipped when it holds the data already,
// and the write given up when it holds other data.
bool Stm32Flasher::ProgramPage(const std::uint8_t* data, std::uint32_t length, std::uint32_t address)
{
    int refused = 0;
    int resynced = 0;
    while (refused < kWriteAttempts && resynced < kResyncedWriteAttempts && !Hopeless()) {
        if (refused + resynced != 0 && blockInDoubt) {
            const BlockState state = WrittenBlockState(data, length, address);
            if (state == BlockState::Holds) {
                DebugTrace(true, "Stm32Flasher::ProgramPage() - The block at address: 0x%08X was written already.",
                    address);
                return true;
            }
            if (state == BlockState::Other) {
                DebugTrace(true,
                    "Stm32Flasher::ProgramPage() - The flash at address: 0x%08X holds other data and is not erased.",
                    address);
                break;
            }
        }
        const Stm32Result result = WriteMemory(address, data, length);
        if (result == Stm32NoError) {
            return true;
        }
        DebugTrace(true,
                   "Stm32Flasher::ProgramPage() - Failed to write %d bytes to memory at address: 0x%08X, reason: %s.",
                   static_cast<int>(length), address, ResultName(result));
        if (BackInStepAfterLateReply()) {
            ++resynced;
        } else {
            ++refused;
        }
    }
    NoteFailure(Stm32Step::Write, address);
    failure.expected = otherExpected;
    return false;
}

// One pass over the whole image: true when the flash holds the image, false
// (with failed set) at the first difference or error. Only what Program
// wrote is read back.
bool Stm32Flasher::VerifyPass(ProgramParser& image, ProgrammingProgress& progress)
{
    if (!image.Rewind()) {
        DebugTrace(true, "Stm32Flasher::Verify() - Failed to read the program image, reason: %s.",
            ProgramParser::ErrorText(ProgramParserFileNotOpen));
        progress.SetFailed();
        return false;
    }
    const ImageLayout layout(image);
    std::uint32_t done = 0;
    std::uint32_t blockNumber = 0;
    for (const ImageRegion& span : layout.Spans()) {
        for (std::uint32_t offset = 0; offset < span.length;) {
            const std::uint32_t address = span.address + offset;
            if (StopRequested()) {
                DebugTrace(true, "Stm32Flasher::Verify() - Stopped on request at address: 0x%08X.", address);
                Fault(Stm32Cause::Interrupted);
                NoteFailure(Stm32Step::ReadBack, address);
                progress.SetFailed();
                return false;
            }
            std::uint8_t block[kBlockSize];
            const std::uint32_t length = std::min(span.length - offset, kBlockSize);
            layout.CopyBytes(address, length, block);
            if (!VerifyBlock(block, length, address, blockNumber, progress)) {
                return false;
            }
            offset += length;
            done += length;
            ++blockNumber;
            const std::uint8_t percent = PercentDone(done, layout.TotalBytes());
            progress.SetProgressPercent(percent);
            DebugTrace(true, "Stm32Flasher::Verify() - Set percent complete to %u %%.", percent);
            BlockPause();
        }
    }
    return true;
}

// Reads one block back and compares it; false (with failed set) when it differs or cannot be read.
bool Stm32Flasher::VerifyBlock(const std::uint8_t* block, std::uint32_t length, std::uint32_t address,
    std::uint32_t blockNumber, ProgrammingProgress& progress)
{
    std::uint8_t readBack[kBlockSize + 1] = {};
    const Stm32Result result = ReadMemory(address, readBack, length + 1);
    if (result != Stm32NoError) {
        DebugTrace(true, "Stm32Flasher::Verify() - Failed to read memory at address: 0x%08X, reason: %s.", address,
            ResultName(result));
        NoteFailure(Stm32Step::ReadBack, address);
        progress.SetFailed();
        return false;
    }
    if (!BuffersMatch(block, readBack + 1, length)) {
        DebugTrace(
            true, "Stm32Flasher::Verify() - Failed to verify block %u at address: 0x%08X.", blockNumber, address);
        NoteMismatch(block, readBack + 1, length, address);
        progress.SetFailed();
        return false;
    }
    return true;
}

void Stm32Flasher::NoteMismatch(
    const std::uint8_t* expected, const std::uint8_t* read, std::uint32_t length, std::uint32_t address)
{
    const auto differs = std::mismatch(expected, expected + length, read);
    const auto offset = static_cast<std::uint32_t>(differs.first - expected);
    failure = {};
    failure.step = Stm32Step::Compare;
    failure.cause = Stm32Cause::Mismatch;
    failure.address = address + offset;
    failure.byte = offset < length ? *differs.second : 0;
    failure.expected = offset < length ? *differs.first : 0;
}

bool Stm32Flasher::Verify(ProgramParser& image, ProgrammingProgress& progress)
{
    StartOperation();
    if (device == nullptr) {
        DebugTrace(true, "Stm32Flasher::Verify() - Device not connected.");
        progress.SetFailed();
        return false;
    }
    DebugTrace(true, "Stm32Flasher::Verify() - Verifying programming.");
    if (std::string refusal; !image.FitsDevice(*device, refusal)) {
        DebugTrace(true, "Stm32Flasher::Verify() - %s.", refusal.c_str());
        progress.SetFailed();
        return false;
    }
    for (int pass = 0; pass < kVerifyPasses; ++pass) {
        if (VerifyPass(image, progress)) {
            DebugTrace(true, "Stm32Flasher::Verify() - Program verification complete.");
            progress.SetFinished();
            return true;
        }
        if (StopRequested() || Hopeless()) {
            break;
        }
    }
    return false;
}

bool Stm32Flasher::VerifyChecksum(ProgramParser& image, ProgrammingProgress& progress)
{
    StartOperation();
    if (device == nullptr) {
        DebugTrace(true, "Stm32Flasher::VerifyChecksum() - Device not connected.");
        progress.SetFailed();
        return false;
    }
    DebugTrace(true, "Stm32Flasher::VerifyChecksum() - Verifying programming by checksum.");
    if (std::string refusal; !image.FitsDevice(*device, refusal)) {
        DebugTrace(true, "Stm32Flasher::VerifyChecksum() - %s.", refusal.c_str());
        progress.SetFailed();
        return false;
    }
    // Each span as Program wrote it: padded with 0xFF to whole words, as
    // WriteMemory wrote its last block.
    const ImageLayout layout(image);
    for (const ImageRegion& span : layout.Spans()) {
        std::vector<std::uint8_t> written((span.length + 3) / 4 * 4);
        layout.CopyBytes(span.address, static_cast<std::uint32_t>(written.size()), written.data());
        std::fill(written.begin() + span.length, written.end(), std::uint8_t{0xFF});
        if (!VerifySpanChecksum(span.address, written, progress)) {
            return false;
        }
    }
    progress.SetProgressPercent(100);
    DebugTrace(true, "Stm32Flasher::VerifyChecksum() - Program verification complete.");
    progress.SetFinished();
    return true;
}

// Up to three checksum exchanges for the bytes written from start on.
bool Stm32Flasher::VerifySpanChecksum(
    std::uint32_t start, const std::vector<std::uint8_t>& written, ProgrammingProgress& progress)
{
    const auto length = static_cast<std::uint32_t>(written.size());
    const std::uint32_t expected = ComputeCrc(0xFFFFFFFF, written.data(), length);
    for (int attempt = 0; attempt < kVerifyPasses; ++attempt) {
        if (StopRequested()) {
            Fault(Stm32Cause::Interrupted);
            NoteFailure(Stm32Step::Checksum, start);
            progress.SetFailed();
            return false;
        }
        if (ChecksumAttempt(start, length, expected)) {
            return true;
        }
        progress.SetFailed();
        if (failure.cause == Stm32Cause::NotOffered || Hopeless()) {
            return false;
        }
    }
    return false;
}

// One checksum exchange; false with the failure noted when it fails or differs.
bool Stm32Flasher::ChecksumAttempt(std::uint32_t start, std::uint32_t length, std::uint32_t expected)
{
    std::uint32_t crc = 0;
    const Stm32Result result = CrcMemory(start, length, crc);
    if (result != Stm32NoError) {
        DebugTrace(true,
            "Stm32Flasher::VerifyChecksum() - Failed to get the checksum of %u bytes at address: "
            "0x%08X, reason: %s.",
            length, start, ResultName(result));
        NoteFailure(Stm32Step::Checksum, start);
        return false;
    }
    if (crc != expected) {
        DebugTrace(true,
            "Stm32Flasher::VerifyChecksum() - Checksum 0x%08X of %u bytes at address: 0x%08X does not "
            "match expected: 0x%08X.",
            crc, length, start, expected);
        failure = {};
        failure.step = Stm32Step::Checksum;
        failure.cause = Stm32Cause::ChecksumMismatch;
        failure.address = start;
        failure.crc = crc;
        failure.expectedCrc = expected;
        return false;
    }
    return true;
}

void Stm32Flasher::BlockPause() const
{
    if (!fastMode) {
        std::this_thread::sleep_for(kBlockPause);
    }
}

bool Stm32Flasher::BuffersMatch(const std::uint8_t* expected, const std::uint8_t* read, std::uint32_t length)
{
    for (std::uint32_t offset = 0; offset < length; ++offset) {
        if (expected[offset] != read[offset]) {
            DebugTrace(true, "Stm32Flasher::BuffersMatch() at offset: %u, 0x%02X does not match expected: 0x%02X.",
                       offset, read[offset], expected[offset]);
            return false;
        }
    }
    return true;
}

bool Stm32Flasher::RestartDevice()
{
    if (device == nullptr) {
        DebugTrace(true, "Stm32Flasher::RestartDevice() - Device not connected.");
        return false;
    }
    DebugTrace(true, "Stm32Flasher::RestartDevice() - Starting execution at address 0x%08X.", device->flashStart);
    return Go(device->flashStart) == Stm32NoError;
}

Stm32Result Stm32Flasher::ResetDevice()
{
    if (device == nullptr) {
        DebugTrace(true, "Stm32Flasher::ResetDevice() - Device not connected.");
        return Stm32UnknownError;
    }
    DebugTrace(true, "Stm32Flasher::ResetDevice() - Resetting device.");
    if ((device->flags & OblLaunch) != 0) {
        DebugTrace(true, "Stm32Flasher::ResetDevice() - Setting OBL Launch bit.\n");
        return RunRawCode(device->ramStart, kOblLaunchStub, sizeof kOblLaunchStub);
    }
    if ((device->flags & ClearPempty) != 0) {
        DebugTrace(true,
                   " Stm32Flasher::::ResetDevice() - Clearing the PEMPTY bit to reset the device (see RM0394).");
        return RunRawCode(device->ramStart, kPemptyResetStub, sizeof kPemptyResetStub);
    }
    DebugTrace(true, "Stm32Flasher::ResetDevice() - Resetting Device.");
    return RunRawCode(device->ramStart, kResetStub, sizeof kResetStub);
}

Stm32Result Stm32Flasher::RunRawCode(std::uint32_t address, const std::uint8_t* code, std::uint32_t codeSize)
{
    if (address % 4 != 0) {
        DebugTrace(true, " Stm32Flasher::RunRawCode() - Code address 0x%08X must be 4 byte aligned.", address);
        return Stm32UnknownError;
    }
    // A two-word vector table (stack pointer, Thumb entry just after it), then the code.
    std::vector<std::uint8_t> image;
    AppendLittleEndian(image, kStubStackPointer);
    AppendLittleEndian(image, address + 9);
    image.insert(image.end(), code, code + codeSize);

    for (std::uint32_t offset = 0; offset < image.size(); offset += kBlockSize) {
        const std::uint32_t piece = std::min<std::uint32_t>(kBlockSize, static_cast<std::uint32_t>(image.size()) - offset);
        const Stm32Result result = WriteMemory(address + offset, image.data() + offset, piece);
        if (result != Stm32NoError) {
            DebugTrace(true, " Stm32Flasher::RunRawCode() - Failed to write code to 0x%08X, reason:%s.", address,
                       ResultName(result));
            return result;
        }
    }
    return Go(address);
}

}  // namespace corvane
