/*
 * Feeds byte streams to the receive parser and checks what comes out and on which byte. Feed
 * passes the bytes one at a time and turns each completed message or reader id into a Yield for
 * the tests to compare. Many streams are built from kCurrent, a 26-byte frame with an 8-byte
 * header and an 18-byte payload. The parser carries its state from byte to byte, so a stream may
 * be cut between two Feed calls, and a test that wants a clean start makes a new parser. The last
 * test compares trace lines instead of yields.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/receive_parser.h"
#include "tests/common/trace_capture.h"
#include "tests/common/hex_bytes.h"

using namespace corvane;
using corvane::testing::Bytes;
using corvane::testing::FromHex;
using corvane::testing::TraceCapture;
using corvane::testing::WireBytes;

namespace {

// What a stream yields, one entry per completed item: "msg:<index>" or "id:<text>",
// with the index of the byte that completed it.
struct Yield {
    std::size_t at;
    std::string what;
    bool operator==(const Yield&) const = default;
};

// Calling this again with the same parser continues the stream, but the positions count from 0
// again. The baud rate appears in the trace of a good frame, as in "@ 9600"; the default serves
// tests that look only at yields.
std::vector<Yield> Feed(ReceiveParser& parser, const Bytes& bytes, std::uint32_t baud = 57600)
{
    std::vector<Yield> yields;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        ParseResult r = parser.ParseByte(bytes[i], baud);
        // A byte that completes nothing holds neither alternative and adds no entry. The number
        // recorded is the position in the message variant: 2 for a current configuration, 3 for a
        // switch to bootloader.
        if (auto* m = std::get_if<ReaderMessage>(&r)) {
            yields.push_back({i, "msg:" + std::to_string(m->index())});
        } else if (auto* t = std::get_if<std::string>(&r)) {
            yields.push_back({i, "id:" + *t});
        }
    }
    return yields;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

const Bytes kCurrent = WireBytes(CurrentConfigurationMessage(1, 5, 0x1234, 2, 3, false, ReaderConfiguration{}));

}  // namespace

TEST(ReceiveParser, StreamsYieldTheirItemsOnTheRightByte)
{
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<Yield> expected;
    };
    Bytes badCrc = kCurrent;
    // Byte 7 is the second CRC byte, so type and length stay valid and all 26 bytes are consumed
    // before the frame is dropped. The good frame behind it then ends at 26 + 25 = 51.
    badCrc[7] ^= 0x01;
    // The 10 + 14 = 24 characters take positions 0 to 23 and the carriage return 24, so the line
    // feed completes the id at 25.
    Bytes ascii = Text("1A80800080" + std::string(14, '0') + "\r\n");
    const Case cases[] = {
        {"current configuration on its 26th byte", kCurrent, {{25, "msg:2"}}},
        {"two frames back to back", Concat({kCurrent, kCurrent}), {{25, "msg:2"}, {51, "msg:2"}}},
        {"zero-length frame then the next", Concat({FromHex("10 04 00 00 01 01 00 00"), kCurrent}),
         {{7, "msg:3"}, {33, "msg:2"}}},
        {"10 10 01 loses the frame started by the second 10", Concat({FromHex("10"), kCurrent}), {}},
        {"length 19 restarts after the fourth byte", Concat({FromHex("10 03 00 13"), kCurrent}), {{29, "msg:2"}}},
        {"wrong CRC is dropped", Concat({badCrc, kCurrent}), {{51, "msg:2"}}},
        {"HID text on LF with CR dropped", Text("0123\r\n"), {{5, "id:0123"}}},
        {"ASCII card read", ascii, {{25, "id:1A80800080" + std::string(14, '0')}}},
        {"ASCII limit: 25th character then X as terminator", Text("1" + std::string(24, '2') + "X" + "0\n"),
         {{25, "id:1" + std::string(24, '2')}, {27, "id:0"}}},
        {"HID limit: a digit after 15 characters ends it and is dropped",
         Text("0" + std::string(14, '5') + "7" + "1\n"), {{15, "id:0" + std::string(14, '5')}, {17, "id:1"}}},
        {"line feed while waiting is ignored", Concat({Text("\n\nZ"), kCurrent}), {{28, "msg:2"}}},
        {"card read between frames",
         Concat({kCurrent, Text("0100060200020B\r\n"), kCurrent}),
         {{25, "msg:2"}, {41, "id:0100060200020B"}, {67, "msg:2"}}},
    };
    for (const Case& c : cases) {
        ReceiveParser parser;
        EXPECT_EQ(Feed(parser, c.stream), c.expected) << c.name;
        // Each stream must leave the parser waiting for a new item, including those whose frame
        // was lost or whose id was cut at its limit.
        EXPECT_EQ(parser.GetState(), ParserState::WaitingForMsbType) << c.name;
    }
}

TEST(ReceiveParser, AFrameSplitAcrossPollsIsAssembledTheSame)
{
    ReceiveParser parser;
    // One parser serves splits 1 to 25, so each pass also shows that the one before left no state
    // behind.
    for (std::size_t split = 1; split < kCurrent.size(); ++split) {
        EXPECT_TRUE(Feed(parser, Bytes(kCurrent.begin(), kCurrent.begin() + split)).empty());
        const auto rest = Feed(parser, Bytes(kCurrent.begin() + split, kCurrent.end()));
        ASSERT_EQ(rest.size(), 1u) << split;
        // The position counts from the start of the second part: 24 for a split at 1, 0 for a
        // split at 25.
        EXPECT_EQ(rest[0].at, kCurrent.size() - split - 1);
    }
}

TEST(ReceiveParser, DeliversTheReceivedMessageWithItsCrc)
{
    ReceiveParser parser;
    ParseResult last;
    // Each result replaces the one before, so what remains is the result of the 26th byte.
    for (std::uint8_t b : kCurrent) last = parser.ParseByte(b, 57600);
    auto* message = std::get_if<ReaderMessage>(&last);
    ASSERT_NE(message, nullptr);
    const auto& current = std::get<CurrentConfigurationMessage>(*message);
    EXPECT_EQ(WireBytes(current), kCurrent);
    EXPECT_EQ(current.GetFirmwareCrc(), 0x1234u);
}

TEST(ReceiveParser, TracesEveryStep)
{
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<std::string> texts;
    };
    Bytes badCrc = FromHex("10 02 00 01 01 01 00 00 05");
    // The one payload byte follows the 8 header bytes. The header carries a CRC of 0000, and the
    // trace gives the computed value first.
    const std::uint16_t goodCrc = ComputeCrc16(badCrc.data() + 8, 1);
    char invalidCrc[64];
    std::snprintf(invalidCrc, sizeof invalidCrc, "Invalid CRC: %04X, expecting: 0000.", goodCrc);
    const Case cases[] = {
        {"ignored byte", FromHex("7E"), {"Ignoring byte: 0x7E while awaiting: 0x10"}},
        {"bad type", FromHex("10 10"),
         {"Start of message: 0x10", "Restarting parsing from WaitingForLsbType, byte was: 0x10"}},
        {"bad length", FromHex("10 03 00 13"),
         {"Start of message: 0x10", "Valid Message type!",
          "Restarting parsing from WaitingForLsbPayloadLength, Payload Length: 19 bytes, max: 18."}},
        {"bad CRC", badCrc,
         {"Start of message: 0x10", "Valid Message type!", "Payload Length: 1 bytes", invalidCrc,
          "Restarting parsing from WaitingForPayload."}},
        {"zero-length frame", FromHex("10 04 00 00 01 01 00 00"),
         {"Start of message: 0x10", "Valid Message type!", "Payload Length: 0 bytes",
          "Got valid Switch To Bootloader message from Reader @ 9600", "(8 bytes):  0x10 0x04 0x00 0x00 0x01 0x01 0x00 0x00 "}},
        {"HID reader id", Text("01\r\n"),
         {"HalvernLxInterface::CheckSerialPort() - Received 0x30 (0), presuming start of HID card data.",
          "HalvernLxInterface::CheckSerialPort() - Appending reader bytes: 1 at offset: 1.",
          "HalvernLxInterface::CheckSerialPort() - Got HID Reader Id:", "(2 bytes):  0x30 0x31 "}},
        {"ASCII reader id", Text("1A\n"),
         {"HalvernLxInterface::CheckSerialPort() - Received 0x31 (1), presuming start of ASCII card data.",
          "HalvernLxInterface::CheckSerialPort() - Appending reader bytes: A at offset: 1.",
          "HalvernLxInterface::CheckSerialPort() - Got ASCII Reader Id.", "(2 bytes):  0x31 0x41 "}},
    };
    for (const Case& c : cases) {
        ReceiveParser parser;
        TraceCapture capture;
        Feed(parser, c.stream, 9600);
        // The whole list is compared, so an extra, missing or reordered trace line fails the case.
        EXPECT_EQ(capture.Texts(), c.texts) << c.name;
    }
}
