/*
 * Turns a recorded failure into one line of English. One switch words the step and another the
 * cause, both filling numbers in through a shared printf-style helper, and Text joins the two
 * results. The functions only read the record, so they can be called in any order and repeatedly.
 */
#include "flasher/stm32_failure.h"

#include <cstdio>

namespace corvane {

namespace {

// A format with one placeholder leaves second unused, which printf formatting permits. The formats
// must take unsigned values, since nothing else is passed.
std::string Formatted(const char* format, unsigned first, unsigned second = 0)
{
    char text[112];
    // snprintf cuts off text that would not fit and still ends it with a zero, so a longer message
    // needs a larger buffer to appear whole.
    std::snprintf(text, sizeof text, format, first, second);
    return text;
}

} // namespace

std::string Stm32Failure::StepText() const
{
    // Without a default label, compilers can warn when a new step has no text here.
    switch (step) {
    case Stm32Step::Connect:
        return "connecting to the bootloader";
    case Stm32Step::Erase:
        return Formatted("erasing from address 0x%08X", address);
    case Stm32Step::Write:
        return Formatted("writing at address 0x%08X", address);
    case Stm32Step::ReadBack:
        return Formatted("reading back at address 0x%08X", address);
    case Stm32Step::Compare:
        return Formatted("comparing at address 0x%08X", address);
    case Stm32Step::Checksum:
        return Formatted("comparing checksums from address 0x%08X", address);
    case Stm32Step::Read:
        return Formatted("reading at address 0x%08X", address);
    case Stm32Step::Unprotect:
        return "lifting the read-out protection";
    case Stm32Step::None:
        break;
    }
    // Reached for None, and for a value outside the enumeration.
    return {};
}

std::string Stm32Failure::CauseText() const
{
    switch (cause) {
    case Stm32Cause::Nack:
        return "the bootloader refused (NACK)";
    case Stm32Cause::NoAnswer:
        return "no answer from the bootloader";
    case Stm32Cause::Busy:
        return "the bootloader answered BUSY";
    case Stm32Cause::UnexpectedByte:
        // The byte widens to unsigned and prints with two digits, so 5 appears as 0x05.
        return Formatted("unexpected answer 0x%02X from the bootloader", byte);
    case Stm32Cause::ShortReply:
        return "incomplete answer from the bootloader";
    case Stm32Cause::LineLost:
        return "the line to the reader was lost";
    case Stm32Cause::UnknownProductId:
        return Formatted("unknown product id 0x%03X (not a chip of the device table)", productId);
    case Stm32Cause::Mismatch:
        return Formatted("read 0x%02X where the image has 0x%02X", byte, expected);
    case Stm32Cause::NotOffered:
        return "the bootloader does not offer the command";
    case Stm32Cause::PagesOutOfReach:
        return "the bootloader's Erase command cannot number pages from 256 on";
    case Stm32Cause::Interrupted:
        return "interrupted";
    case Stm32Cause::ChecksumMismatch:
        return Formatted("the chip's CRC 0x%08X differs from the image's 0x%08X", crc, expectedCrc);
    case Stm32Cause::ReadoutProtected:
        return "the chip's read-out protection is on; lifting it erases the whole flash";
    case Stm32Cause::Unresponsive:
        return "the bootloader has fallen silent and does not come back in step";
    case Stm32Cause::NotErased:
        return Formatted("the flash already holds 0x%02X there where the image has 0x%02X (not erased)", byte, expected);
    case Stm32Cause::None:
        break;
    }
    return {};
}

std::string Stm32Failure::Text() const
{
    const std::string step = StepText();
    const std::string cause = CauseText();
    // The separator appears only when there is a step. A step without a cause still ends in ": ".
    return step.empty() ? cause : step + ": " + cause;
}

} // namespace corvane
