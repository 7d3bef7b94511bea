// Erasing flash pages, or the whole flash, and how long the chip may take.
#include <algorithm>
#include <vector>

#include "flasher/stm32_flasher.h"
#include "serial/serial_port.h"
#include "support/debug_trace.h"

namespace corvane {

namespace {

// Erasing a page may take up to 500 ms; the datasheets' worst case for the
// large sectors of sector chips is about 4 s per 128 KiB: a page gets
// whichever of the two is longer.
constexpr std::uint32_t kPageEraseTimeoutMs = 500;
constexpr std::uint64_t kSectorEraseMsPer128KiB = 4000;
// A whole-flash erase is given at least this long, whatever the page count.
constexpr std::uint32_t kMinMassEraseTimeoutMs = 30000;

constexpr int kEraseFailureLimit = 3;
constexpr std::uint32_t kMaxErasePagesPerExchange = 511;
// The Erase command's count byte 0xFF asks for the global erase, and its page
// numbers are one byte each.
constexpr std::uint32_t kMaxLegacyErasePagesPerExchange = 255;
constexpr std::uint32_t kLegacyErasePageLimit = 0x100;
constexpr std::uint32_t kMaxExtendedErasePages = 0xFFF0;

std::uint8_t EraseBlockXorOf(const std::uint8_t* bytes, std::size_t count)
{
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum ^= bytes[i];
    }
    return sum;
}

} // namespace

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

Stm32Result Stm32Flasher::SendEraseList(std::uint32_t firstPage, std::uint32_t pageCount)
{
    std::vector<std::uint8_t> block;
    const std::uint32_t limit = PageEraseTimeoutMs(firstPage, pageCount);
    if (commands.erase == kStm32CmdErase) {
        block.push_back(static_cast<std::uint8_t>(pageCount - 1));
        for (std::uint32_t page = firstPage; page < firstPage + pageCount; ++page) {
            block.push_back(static_cast<std::uint8_t>(page));
        }
        block.push_back(EraseBlockXorOf(block.data(), block.size()));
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
    block.push_back(EraseBlockXorOf(block.data(), block.size()));
    if (!Send(block.data(), static_cast<std::uint32_t>(block.size()))) {
        DebugTrace(true, "Stm32Flasher::ErasePages() - Extended erase failed sending list of %u pages.", pageCount);
        return Stm32UnknownError;
    }
    if (GetAckTimeout(limit) != Stm32NoError) {
        DebugTrace(
            true, "Stm32Flasher::ErasePages() - Extended erase failed. Check the maximum pages your device supports.");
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
    if (pageCount == 0 || pageCount > kMaxExtendedErasePages || firstPage >= pageLimit
        || pageCount > pageLimit - firstPage) {
        DebugTrace(true, "Stm32Flasher::ErasePages() - Cannot erase %u pages from page %u with command 0x%02X.",
            pageCount, firstPage, commands.erase);
        return Stm32UnknownError;
    }
    Drain();
    if (const Stm32Result result = SendCommand(commands.erase); result != Stm32NoError) {
        DebugTrace(true, "Stm32Flasher::ErasePages() - Can't initiate chip page erase!");
        RefusedCommand(result);
        return Recover(Stm32UnknownError);
    }
    return Recover(SendEraseList(firstPage, pageCount));
}

Stm32Result Stm32Flasher::EraseMemory(std::uint32_t firstPage, std::uint32_t pageCount)
{
    if (pageCount == 0 || firstPage > 0xFFFF
        || (pageCount != kStm32MassEraseMarker && firstPage + pageCount > 0xFFFF)) {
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
        } else if (++failures == kEraseFailureLimit || Hopeless()) {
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
    Drain();
    if (const Stm32Result result = SendCommand(commands.erase); result != Stm32NoError) {
        DebugTrace(true, "Stm32Flasher::MassErase() - Can't initiate chip mass erase!");
        RefusedCommand(result);
        return Recover(Stm32UnknownError);
    }
    if (commands.erase == kStm32CmdErase) {
        return Recover(SendCommandTimeout(0xFF, limit) == Stm32NoError ? Stm32NoError : Stm32UnknownError);
    }
    const std::uint8_t global[3] = {0xFF, 0xFF, 0x00};
    if (!Send(global, sizeof global)) {
        DebugTrace(true, "Stm32Flasher::MassErase() - Mass erase error.\n");
        return Stm32UnknownError;
    }
    if (GetAckTimeout(limit) != Stm32NoError) {
        DebugTrace(
            true, "Stm32Flasher::MassErase() - Mass erase failed. Try specifying the number of pages to be erased.");
        return Recover(Stm32UnknownError);
    }
    return Stm32NoError;
}

} // namespace corvane
