// Where and why the bootloader client last failed, in words an installer can
// act on: the step, the address it worked on, and the cause.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

// What the client was doing.
enum class Stm32Step : std::uint8_t {
    None,
    Connect, // synchronising and identifying the chip
    Erase, // erasing pages, from the address
    Write, // writing a block at the address
    ReadBack, // reading a block back at the address
    Compare, // the byte at the address differs from the image
    Checksum, // comparing the checksum of the range from the address
    Read, // reading a block at the address (a read of the memory, not a verification)
    Unprotect, // lifting the read-out protection
};

// Why it failed.
enum class Stm32Cause : std::uint8_t {
    None,
    Nack, // the bootloader refused
    NoAnswer, // nothing within the time limit
    Busy, // BUSY where an ACK was expected
    UnexpectedByte, // some other byte where an ACK was expected
    ShortReply, // fewer bytes than the reply has
    LineLost, // the port went away or cannot be written
    UnknownProductId, // Get ID named a chip the device table does not hold
    Mismatch, // the flash does not hold the image
    NotOffered, // the bootloader does not offer the command
    PagesOutOfReach, // the Erase command cannot number pages from 256 on
    Interrupted, // stopped on request between two blocks
    ChecksumMismatch, // the chip's checksum of the range is not the image's
    ReadoutProtected, // a memory command refused at once: the chip's read-out protection is on
    Unresponsive, // no answer, not even to the filler bytes that bring a bootloader back in step
    NotErased, // a block to write again already holds other data: byte is the flash's, expected the image's
};

struct Stm32Failure {
    Stm32Step step = Stm32Step::None;
    Stm32Cause cause = Stm32Cause::None;
    std::uint32_t address = 0; // for Erase, Write, ReadBack and Compare
    std::uint8_t byte = 0; // UnexpectedByte: the byte; Mismatch, NotErased: the byte read
    std::uint8_t expected = 0; // Mismatch, NotErased: the image's byte
    std::uint16_t productId = 0; // UnknownProductId
    std::uint32_t crc = 0; // ChecksumMismatch: the chip's
    std::uint32_t expectedCrc = 0; // ChecksumMismatch: the image's

    bool IsSet() const { return cause != Stm32Cause::None; }
    // "writing at address 0x08000100"; empty for no step.
    std::string StepText() const;
    // "the bootloader refused (NACK)"; empty for no cause.
    std::string CauseText() const;
    // The two together: "writing at address 0x08000100: the bootloader refused (NACK)".
    std::string Text() const;
};

} // namespace corvane
