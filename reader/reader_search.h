// Finds out what answers on a serial port: the reader's application at one
// of its line speeds, or its STM32 bootloader left running by an update that
// was cut short. A port that holds neither hears only the requests of the
// search: the reader's Get Configuration at each speed (twice, the second
// time after a pause), then at the bootloader's 57600 8E1 a start byte 0x7F
// (a second one when the first goes unanswered) and, only when one of them
// is answered with ACK or NACK, Get ID. Nothing is ever written to the chip
// or the reader's settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reader/reader_message.h"

namespace corvane {

enum class PortFinding : std::uint8_t {
    NotOpened, // the port could not be opened (missing, or held by another program)
    NoAnswer, // neither the reader nor its bootloader answered
    Reader, // the reader's application answered at baudRate
    Bootloader, // a bootloader that runs already answered Get ID
};

struct ReaderSearchResult {
    PortFinding finding = PortFinding::NoAnswer;
    std::string errorText; // NotOpened: why
    std::uint32_t baudRate = 0; // Reader: the speed it answered at
    std::optional<CurrentConfigurationMessage> configuration; // Reader: its answer
    std::uint16_t productId = 0; // Bootloader: the chip's product id as Get ID gave it
    // NoAnswer: bytes came back, but none made a reader's frame or a
    // bootloader's answer (a device of another kind, or noise).
    bool heardOther = false;
};

// How long the search listens. The defaults suit a reader behind a USB
// adapter; a search of a silent port takes about five speed waits and two
// bootloader waits.
struct ReaderSearchTiming {
    std::uint32_t speedWaitMs = 300; // for the answer at each speed
    std::uint32_t bootloaderWaitMs = 200; // for each answer of the bootloader
};

// The reader's speeds in the order they are tried: first (when it is one of
// them), then the others from the default on.
std::vector<std::uint32_t> ReaderSpeedsFrom(std::uint32_t first);

// Searches one port: the speeds in order, stopping at the first that yields a
// Current Configuration with a good CRC; then, when none did, the bootloader.
ReaderSearchResult SearchPort(
    const std::string& portName, std::uint32_t firstBaud = 57600, const ReaderSearchTiming& timing = {});

// Searches every port at the same time, a thread each; the results in the
// order of the names.
std::vector<ReaderSearchResult> SearchPorts(
    const std::vector<std::string>& portNames, std::uint32_t firstBaud = 57600, const ReaderSearchTiming& timing = {});

} // namespace corvane
