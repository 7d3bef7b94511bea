/*
 * Decodes the first two words of an image and holds them against the chip's RAM and the part of
 * its flash that the image covers. CheckVectorTable gathers the faults of both words before it
 * answers, so one finding names them all. Only an image too short to hold both words is refused at
 * once.
 */
#include "flasher/vector_table_check.h"

#include <algorithm>
#include <vector>

#include "flasher/addressed_program_parser.h"

namespace corvane {

namespace {

constexpr std::uint32_t kVectorTableHead = 8; // the stack pointer and the reset handler

// Put together byte by byte, so neither the host's byte order nor the alignment of the image
// matters: 00 50 00 20 gives 0x20005000. The casts come before the shifts because a top byte of
// 0x80 or more would not fit a signed int.
std::uint32_t LittleEndianWord(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8
        | static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::string Joined(const std::vector<std::string>& parts, const char* separator)
{
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : separator) + part;
    }
    return text;
}

} // namespace

bool CheckVectorTable(
    const Stm32Device& device, std::uint32_t start, const std::uint8_t* image, std::uint32_t size, std::string& finding)
{
    const std::string lead = std::string("The image's vector table does not suit the ") + device.name + ": ";
    // Must come before the words are decoded, as they read image[0] to image[7].
    if (size < kVectorTableHead) {
        finding = lead + "the image has " + std::to_string(size)
            + " bytes, too few for the initial stack pointer and the reset handler (8 bytes)";
        return false;
    }
    std::vector<std::string> problems;
    // A full descending stack: the pointer starts just above its first word.
    const std::uint32_t stackPointer = LittleEndianWord(image);
    // The upper bound is inclusive: with RAM up to 0x20005000, that very value passes while
    // 0x20000000 fails.
    if (stackPointer <= kStm32RamBase || stackPointer > device.ramEnd) {
        problems.push_back("initial stack pointer " + HexText(stackPointer, 8) + " is not in the chip's RAM (above "
            + HexText(kStm32RamBase, 8) + ", up to " + HexText(device.ramEnd, 8) + ")");
    }
    const std::uint32_t resetHandler = LittleEndianWord(image + 4);
    // The part of the image that lies in the chip's flash.
    const std::uint32_t imageStart = std::clamp(start, device.flashStart, device.flashEnd);
    // The sum is taken in 64 bits so that it cannot wrap. With imageStart as the lower limit, an
    // image wholly outside the flash gives an empty range, and the handler check below then
    // refuses every entry.
    const auto imageEnd = static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(std::uint64_t{start} + size, imageStart, device.flashEnd));
    // Bit 0 marks Thumb code and is no part of the address: 0x08000145 runs from 0x08000144.
    const std::uint32_t entry = resetHandler & ~std::uint32_t{1};
    // A handler can fail both tests: 0x20000100 is even and also outside the flash.
    std::vector<std::string> handlerProblems;
    if ((resetHandler & 1) == 0) {
        handlerProblems.push_back("even (not Thumb code)");
    }
    if (entry < imageStart || entry >= imageEnd) {
        handlerProblems.push_back(
            "not in the image in the chip's flash (" + AddressRangeText(imageStart, imageEnd) + ")");
    }
    if (!handlerProblems.empty()) {
        problems.push_back("reset handler " + HexText(resetHandler, 8) + " is " + Joined(handlerProblems, " and "));
    }
    if (problems.empty()) {
        return true;
    }
    finding = lead + Joined(problems, "; ");
    return false;
}

} // namespace corvane
