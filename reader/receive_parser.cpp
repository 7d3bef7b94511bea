/*
 * Splits the reader's byte stream into binary frames and card id texts, one byte per call. The
 * first byte decides which of the two follows, and the state kept between calls says what the next
 * byte means, so input may arrive in pieces of any size. A call returns an empty result until its
 * byte completes a message with a matching CRC or an id text. After either, or after a rejected
 * frame, parsing waits for a first byte again.
 */
#include "reader/receive_parser.h"

#include "support/debug_trace.h"

namespace corvane {

ParseResult ReceiveParser::ParseByte(std::uint8_t b, std::uint32_t baudRate)
{
    switch (state) {
    case ParserState::WaitingForMsbType:
        return WaitForType(b);
    case ParserState::WaitingForLsbType:
        // WaitForType left 0x1000 here, so a low byte of 0x03 makes 0x1003, Current Configuration.
        type = static_cast<std::uint16_t>((type & 0xFF00) | b);
        if (IsValidMessageType(type)) {
            DebugTrace(true, "Valid Message type!");
            state = ParserState::WaitingForMsbPayloadLength;
        } else {
            DebugTrace(true, "Restarting parsing from WaitingForLsbType, byte was: 0x%02X", b);
            state = ParserState::WaitingForMsbType;
        }
        return {};
    case ParserState::WaitingForMsbPayloadLength:
        lengthBytes[0] = b;
        state = ParserState::WaitingForLsbPayloadLength;
        return {};
    case ParserState::WaitingForLsbPayloadLength:
        lengthBytes[1] = b;
        payloadLength = static_cast<std::uint16_t>((lengthBytes[0] << 8) | lengthBytes[1]);
        // This bound keeps the payload within the frame's 18 bytes; a length of 19 drops the frame
        // before any of its payload is stored.
        if (payloadLength <= kMaxPayloadLength) {
            frame.SetTypeAndLength(type, payloadLength);
            DebugTrace(true, "Payload Length: %u bytes", static_cast<unsigned>(payloadLength));
            state = ParserState::WaitingForMsbFixedWord;
        } else {
            DebugTrace(true, "Restarting parsing from WaitingForLsbPayloadLength, Payload Length: %u bytes, max: %u.",
                       static_cast<unsigned>(payloadLength), static_cast<unsigned>(kMaxPayloadLength));
            state = ParserState::WaitingForMsbType;
        }
        return {};
    case ParserState::WaitingForMsbFixedWord:
        state = ParserState::WaitingForLsbFixedWord;
        return {};
    case ParserState::WaitingForLsbFixedWord:
        state = ParserState::WaitingForMsbCrc;
        return {};
    case ParserState::WaitingForMsbCrc:
        crcBytes[0] = b;
        state = ParserState::WaitingForLsbCrc;
        return {};
    case ParserState::WaitingForLsbCrc:
        crcBytes[1] = b;
        // Without payload no further byte belongs to this frame, so it has to finish now; waiting
        // would take the next frame's first byte as payload. The CRC over nothing is 0, so only a
        // received CRC of 0 passes.
        if (payloadLength == 0) {
            return FinishFrame(baudRate);
        }
        state = ParserState::WaitingForPayload;
        return {};
    case ParserState::WaitingForPayload:
        if (position < kMaxPayloadLength) {
            frame.Payload()[position++] = b;
        }
        if (position >= payloadLength) {
            return FinishFrame(baudRate);
        }
        return {};
    case ParserState::ReceivingAsciiReaderId:
        return CollectReaderId(b, kAsciiReaderIdLimit, "HalvernLxInterface::CheckSerialPort() - Got ASCII Reader Id.");
    case ParserState::ReceivingHidReaderId:
        return CollectReaderId(b, kHidReaderIdLimit, "HalvernLxInterface::CheckSerialPort() - Got HID Reader Id:");
    }
    return {};
}

// The three openings cannot be confused: 0x10 is the high byte shared by the four type codes,
// while the digits '1' and '0' are 0x31 and 0x30. Resetting position here makes each frame fill
// the payload from its start.
ParseResult ReceiveParser::WaitForType(std::uint8_t b)
{
    if (b == 0x10) {
        type = static_cast<std::uint16_t>(b << 8);
        position = 0;
        state = ParserState::WaitingForLsbType;
        DebugTrace(true, "Start of message: 0x%02X", b);
    } else if (b == '1') {
        StartReaderId(b, ParserState::ReceivingAsciiReaderId,
                      "HalvernLxInterface::CheckSerialPort() - Received 0x%02X (%c), presuming start of ASCII card data.");
    } else if (b == '0') {
        StartReaderId(b, ParserState::ReceivingHidReaderId,
                      "HalvernLxInterface::CheckSerialPort() - Received 0x%02X (%c), presuming start of HID card data.");
    } else {
        DebugTrace(true, "Ignoring byte: 0x%02X while awaiting: 0x%02X", b, 0x10);
    }
    return {};
}

// The trace text is a format that takes the byte twice, as hex and as a character. The byte is
// also the id's first character, so it is stored.
void ReceiveParser::StartReaderId(std::uint8_t b, ParserState next, const char* trace)
{
    DebugTrace(true, trace, b, b);
    readerIdText.clear();
    readerIdText.push_back(static_cast<char>(b));
    state = next;
}

ParseResult ReceiveParser::FinishFrame(std::uint32_t baudRate)
{
    // Reset before the CRC check, so a bad frame and a good one both leave the parser ready for
    // the next.
    state = ParserState::WaitingForMsbType;
    const std::uint16_t expected = static_cast<std::uint16_t>((crcBytes[0] << 8) | crcBytes[1]);
    // Covers payloadLength bytes only, since bytes beyond them may remain from a longer earlier
    // frame.
    const std::uint16_t computed = ComputeCrc16(frame.Payload(), payloadLength);
    if (computed != expected) {
        DebugTrace(true, "Invalid CRC: %04X, expecting: %04X.", computed, expected);
        DebugTrace(true, "Restarting parsing from WaitingForPayload.");
        return {};
    }
    // The received CRC was held in crcBytes until now; it must be in the frame before
    // ToReaderMessage copies it into the message.
    frame.SetCrc(expected);
    ReaderMessage message;
    ToReaderMessage(frame, message);
    DebugTraceBytes(true, "Got valid %s message from Reader @ %u", static_cast<std::uint32_t>(frame.FrameSize()),
                    frame.Data(), MessageTypeName(type), baudRate);
    return message;
}

ParseResult ReceiveParser::CollectReaderId(std::uint8_t b, std::size_t limit, const char* completeTrace)
{
    // A line feed ends the id, and so does the first byte to arrive once the text holds limit
    // characters; that byte is not stored. For "12\r\n" the '1' is already in the text, '2' is
    // appended, the carriage return is skipped and the line feed returns "12".
    if (b == '\n' || readerIdText.size() >= limit) {
        state = ParserState::WaitingForMsbType;
        DebugTraceBytes(true, "%s", static_cast<std::uint32_t>(readerIdText.size()), readerIdText.data(),
                        completeTrace);
        std::string complete;
        complete.swap(readerIdText);
        return complete;
    }
    if (b != '\r') {
        DebugTrace(true, "HalvernLxInterface::CheckSerialPort() - Appending reader bytes: %c at offset: %u.", b,
                   static_cast<unsigned>(readerIdText.size()));
        readerIdText.push_back(static_cast<char>(b));
    }
    return {};
}

}  // namespace corvane
