// The STM32 bootloader's replies as the client reads them: the real client
// and port over an in-memory line whose peer answers each write with the
// next reply of the input. The first input byte picks what the client does
// once connected; the rest are the replies, each a length byte and its bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "flasher/program_parser.h"
#include "flasher/programming_progress.h"
#include "flasher/stm32_flasher.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/image_file_check.h"
#include "fuzz/memory_line.h"
#include "serial/serial_port.h"

using namespace corvane;
using corvane::fuzz::Require;

namespace {

// A small image of three blocks, the last one short.
const std::string& ImagePath()
{
    // Runs once per process. The memory file is static because its path names an open descriptor;
    // once that was closed, the path would no longer open the image.
    static const std::string path = [] {
        std::vector<std::uint8_t> image(600);
        for (std::size_t i = 0; i < image.size(); ++i) {
            // Neighbouring bytes differ by 7 modulo 256 (1, 8, 15 and so on), so data shifted by
            // one byte does not match.
            image[i] = static_cast<std::uint8_t>(i * 7 + 1);
        }
        static fuzz::MemoryFile file;
        return file.Write(image.data(), image.size());
    }();
    return path;
}

void CheckConnected(Stm32Flasher& flasher, const Stm32Device* device, const Stm32BootloaderStatus& status)
{
    // Compares pointers, not contents: the client and FindDevice must both give the same table
    // entry.
    Require(device != nullptr && device == flasher.Device() && device == FindDevice(flasher.ProductId()),
        "a connected client knows its chip by the id it read");
    Require(status.version == flasher.BootloaderStatus().version, "the status handed out is the one read");
}

void ReadMemory(Stm32Flasher& flasher, const Stm32Device& device)
{
    // One byte more than the largest block, since ReadMemory puts the data from index 1 on and its
    // length counts that leading byte. The second call, with 5, therefore asks for 4 bytes.
    std::uint8_t block[257] = {};
    (void)flasher.ReadMemory(device.flashStart, block, sizeof block);
    (void)flasher.ReadMemory(device.flashStart + 256, block, 5);
}

void Verify(Stm32Flasher& flasher)
{
    BinaryProgramParser image;
    int errorNumber = 0;
    Require(image.Open(ImagePath(), errorNumber) == ProgramParserOk, "the image opens");
    ProgrammingProgress progress;
    const bool verified = flasher.Verify(image, progress);
    // Exactly one of finished and failed must be set, and it must agree with the returned value.
    Require(verified == progress.IsFinished() && verified != progress.IsFailed(), "progress tells the outcome");
    if (!verified && flasher.LastFailure().cause == Stm32Cause::Mismatch) {
        // The upper bound is exclusive: for the 600 bytes of this image the last valid offset is
        // 599.
        Require(flasher.LastFailure().address >= kImageFlashStart
                && flasher.LastFailure().address < kImageFlashStart + image.GetSize(),
            "a mismatch lies in the image");
    }
}

void Program(Stm32Flasher& flasher)
{
    BinaryProgramParser image;
    int errorNumber = 0;
    Require(image.Open(ImagePath(), errorNumber) == ProgramParserOk, "the image opens");
    ProgrammingProgress progress;
    const bool programmed = flasher.Program(image, progress);
    // Holds for any replies, so a write that breaks off halfway must still mark the progress as
    // failed.
    Require(programmed == progress.IsFinished() && programmed != progress.IsFailed(), "progress tells the outcome");
}

// The second request is made whatever became of the first, and passes the mass erase marker where
// the first passes a count.
void Erase(Stm32Flasher& flasher, const Stm32Device& device)
{
    (void)flasher.EraseMemory(0, 3);
    (void)flasher.EraseMemory(device.AddressToPageFloor(device.flashStart), kStm32MassEraseMarker);
}

// The requests share one queue of replies, so each starts with what the one before left over.
// Their results are ignored because arbitrary replies may make any of them fail.
void Protection(Stm32Flasher& flasher)
{
    const std::uint8_t sectors[] = {0, 1};
    (void)flasher.WriteProtect(sectors, sizeof sectors);
    (void)flasher.WriteUnprotect();
    (void)flasher.ReadoutProtect();
    (void)flasher.ReadoutUnprotect();
}

void Checksum(Stm32Flasher& flasher, const Stm32Device& device)
{
    // The value is not checked: it comes from the fuzzed replies, so there is nothing to compare
    // it with.
    std::uint32_t crc = 0;
    (void)flasher.CrcMemory(device.flashStart, 1024, crc);
}

void Restart(Stm32Flasher& flasher)
{
    (void)flasher.ResetDevice();
    (void)flasher.RestartDevice();
}

} // namespace

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SkipPauses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Without this, data[0] would be read from an empty input and size - 1 would wrap to a huge
    // length.
    if (size == 0) {
        return 0;
    }
    fuzz::QuietTrace();
    // The line outlives a single input, so it is reset before the new replies are queued; the
    // other way round the reset could take them away.
    fuzz::ResetLine();
    fuzz::QueueReplies(fuzz::SplitReplies(data + 1, size - 1));
    // Declared before the flasher, which keeps a pointer to it, and so destroyed after it.
    SerialPort port;
    std::uint32_t error = 0;
    Require(
        port.Open("fuzz", "/memory-line", 57600, 8, kOneStopBit, kParityEven, false, error), "the memory line opens");
    Stm32Flasher flasher(&port);
    const Stm32Device* device = nullptr;
    Stm32BootloaderStatus status;
    if (!flasher.Connect(device, status)) {
        // The device pointer must still be null here, so that a caller cannot take a failed
        // connection for a known chip.
        Require(flasher.LastFailure().step == Stm32Step::Connect && device == nullptr, "a failed connection says so");
        return 0;
    }
    CheckConnected(flasher, device, status);
    // Values from 8 up wrap round, so 9 reads memory just as 1 does. A remainder of 0 ends after
    // the connection checks.
    switch (data[0] % 8) {
    case 1:
        ReadMemory(flasher, *device);
        break;
    case 2:
        Verify(flasher);
        break;
    case 3:
        Erase(flasher, *device);
        break;
    case 4:
        Protection(flasher);
        break;
    case 5:
        Checksum(flasher, *device);
        break;
    case 6:
        Program(flasher);
        break;
    case 7:
        Restart(flasher);
        break;
    default:
        break;
    }
    return 0;
}
