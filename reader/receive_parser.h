// Splits the reader's byte stream into frames and card-read texts.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "reader/reader_message.h"

namespace corvane {

enum class ParserState : std::uint8_t {
    WaitingForMsbType,
    WaitingForLsbType,
    WaitingForMsbPayloadLength,
    WaitingForLsbPayloadLength,
    WaitingForMsbFixedWord,
    WaitingForLsbFixedWord,
    WaitingForMsbCrc,
    WaitingForLsbCrc,
    WaitingForPayload,
    ReceivingAsciiReaderId,
    ReceivingHidReaderId,
};

// What one byte yields: nothing, a complete message, or a complete reader id.
using ParseResult = std::variant<std::monostate, ReaderMessage, std::string>;

class ReceiveParser {
public:
    static constexpr std::size_t kAsciiReaderIdLimit = 25;
    static constexpr std::size_t kHidReaderIdLimit = 15;

    // baudRate is the port's current rate, used only in the trace of a frame.
    ParseResult ParseByte(std::uint8_t byte, std::uint32_t baudRate);

    ParserState GetState() const { return state; }

private:
    ParseResult WaitForType(std::uint8_t byte);
    ParseResult FinishFrame(std::uint32_t baudRate);
    ParseResult CollectReaderId(std::uint8_t byte, std::size_t limit, const char* completeTrace);
    void StartReaderId(std::uint8_t byte, ParserState next, const char* trace);

    ParserState state = ParserState::WaitingForMsbType;
    std::uint16_t type = 0;
    std::uint16_t payloadLength = 0;
    std::uint32_t position = 0;
    std::uint8_t lengthBytes[2] = {};
    std::uint8_t crcBytes[2] = {};
    ReaderFrame frame;
    std::string readerIdText;
};

}  // namespace corvane
