// The reader's byte stream into the receive parser: frames and card reads.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "fuzz/fuzz_check.h"
#include "reader/receive_parser.h"

using namespace corvane;
using corvane::fuzz::Require;

namespace {

constexpr std::uint32_t kBaudRate = 57600;

void CheckReaderId(const std::string& text)
{
    Require(!text.empty() && (text.front() == '0' || text.front() == '1'), "a reader id starts with 0 or 1");
    const std::size_t limit
        = text.front() == '1' ? ReceiveParser::kAsciiReaderIdLimit : ReceiveParser::kHidReaderIdLimit;
    Require(text.size() <= limit, "a reader id keeps within its limit");
    Require(text.find_first_of("\r\n") == std::string::npos, "a reader id holds no line break");
}

// A message whose payload fits its kind, written out and parsed again by a
// fresh parser, comes back byte for byte, on its last byte and not before.
void CheckRoundTrip(const ReaderMessage& message)
{
    const std::uint8_t* bytes = MessageData(message);
    const std::size_t size = MessageSize(message);
    Require(size >= kFrameHeaderSize && size <= kFrameHeaderSize + kMaxPayloadLength, "a frame's size is bounded");
    const std::uint16_t type = static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
    Require(message.index() == static_cast<std::size_t>(type - kGetConfiguration), "a message has its type's kind");
    const std::uint16_t length = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
    if (kFrameHeaderSize + length != size) {
        return; // longer than its kind holds: the rest is not kept
    }
    ReceiveParser again;
    for (std::size_t i = 0; i < size; ++i) {
        ParseResult result = again.ParseByte(bytes[i], kBaudRate);
        const auto* parsed = std::get_if<ReaderMessage>(&result);
        Require((parsed != nullptr) == (i + 1 == size), "a written frame completes on its last byte");
        if (parsed != nullptr) {
            Require(MessageSize(*parsed) == size && std::equal(bytes, bytes + size, MessageData(*parsed)),
                "a written frame parses back to itself");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::QuietTrace();
    ReceiveParser parser;
    for (std::size_t i = 0; i < size; ++i) {
        ParseResult result = parser.ParseByte(data[i], kBaudRate);
        if (const auto* message = std::get_if<ReaderMessage>(&result)) {
            CheckRoundTrip(*message);
        } else if (const auto* text = std::get_if<std::string>(&result)) {
            CheckReaderId(*text);
        }
    }
    return 0;
}
