/*
 * Checks the reader's message format down to single bytes, in both directions. Messages built by
 * constructors are compared as wire bytes: an 8-byte header with type, length and CRC, high byte
 * first, then the payload. Received frames go the other way, through ToReaderMessage, which picks
 * the variant alternative from the type and copies no more payload than that message has room for.
 * The CRC cases come first because the later tests use ComputeCrc16 to work out their own
 * expectations.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "reader/reader_message.h"
#include "tests/common/hex_bytes.h"

using namespace corvane;
using corvane::testing::Bytes;
using corvane::testing::FromHex;
using corvane::testing::ToHex;
using corvane::testing::WireBytes;

namespace {

// Needs at least the 8 header bytes, since the payload size is bytes.size() - 8 in unsigned
// arithmetic. The length field is taken as claimed, even when it disagrees with the bytes that
// follow, and bytes 4 and 5 are ignored.
ReaderFrame FrameOf(const Bytes& bytes)
{
    ReaderFrame frame;
    frame.SetTypeAndLength(static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]),
                           static_cast<std::uint16_t>((bytes[2] << 8) | bytes[3]));
    frame.SetCrc(static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]));
    std::memcpy(frame.Payload(), bytes.data() + 8, std::min<std::size_t>(bytes.size() - 8, kMaxPayloadLength));
    return frame;
}

}  // namespace

TEST(Crc16, XmodemCheckValues)
{
    EXPECT_EQ(ComputeCrc16("123456789", 9), 0x31C3);
    EXPECT_EQ(ComputeCrc16("", 0), 0);
    // A null pointer gives 0 whatever the length, without being read.
    EXPECT_EQ(ComputeCrc16(nullptr, 5), 0);
    const auto payload = FromHex("19 01 00 FA 50 06 40 02 02 40 01");
    EXPECT_EQ(ComputeCrc16(payload.data(), payload.size()), 0x74B5);
}

TEST(Messages, ConstructorsWriteTheWireBytes)
{
    struct Case {
        const char* name;
        Bytes actual;
        const char* expected;
    };
    ReaderConfiguration defaults;
    // Payload order differs from argument order: 250 is passed first but lands in payload bytes 2
    // and 3 as 00 FA, while 25 takes byte 0 as 19. The baud rate travels divided by 100, so 57600
    // becomes 576, or 02 40. The last row ties a default ReaderConfiguration to the same values.
    const Case cases[] = {
        {"get", WireBytes(GetConfigurationMessage()), "10 01 00 00 01 01 00 00"},
        {"switch", WireBytes(SwitchToBootloaderMessage()), "10 04 00 00 01 01 00 00"},
        {"defaults", WireBytes(SetConfigurationMessage(250, 25, 1, 80, 1600, 2, 57600, 1)),
         "10 02 00 0B 01 01 74 B5 19 01 00 FA 50 06 40 02 02 40 01"},
        {"defaults from configuration", WireBytes(SetConfigurationMessage(defaults)),
         "10 02 00 0B 01 01 74 B5 19 01 00 FA 50 06 40 02 02 40 01"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToHex(c.actual), c.expected) << c.name;
    }
}

TEST(Messages, EmptyCurrentConfigurationHasOnlyTheFlagByteSet)
{
    const CurrentConfigurationMessage m;
    Bytes payload(18, 0);
    // The flag is sent as 1 for false and 2 for true, so even an empty message has a non-zero byte
    // here, and the CRC has to cover it.
    payload[8] = 1;
    const std::uint16_t crc = ComputeCrc16(payload.data(), payload.size());
    Bytes expected = FromHex("10 03 00 12 01 01");
    expected.push_back(static_cast<std::uint8_t>(crc >> 8));
    expected.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    expected.insert(expected.end(), payload.begin(), payload.end());
    EXPECT_EQ(WireBytes(m), expected);
}

TEST(Messages, BaudRateAndModeEncoding)
{
    struct Case {
        std::uint32_t baud;
        std::uint8_t mode;
        const char* bytes8to10;
        std::uint32_t readBack;
        std::uint8_t modeBack;
    };
    // Division by 100 drops the remainder, so 57650 reads back as 57600. For 8000000 the quotient
    // 80000 is 0x13880; 0x3880 is kept, which is 14464 and reads back as 1446400. When writing,
    // mode 1 stays 1 and the other modes tried become 2.
    const Case cases[] = {
        {115200, 1, "04 80 01", 115200, 1},
        {57650, 1, "02 40 01", 57600, 1},
        {9600, 2, "00 60 02", 9600, 2},
        {57600, 3, "02 40 02", 57600, 2},
        {57600, 0, "02 40 02", 57600, 2},
        {8000000, 1, "38 80 01", 1446400, 1},  // the quotient keeps its low 16 bits
    };
    for (const Case& c : cases) {
        const SetConfigurationMessage m(250, 25, 1, 80, 1600, 2, c.baud, c.mode);
        const auto wire = WireBytes(m);
        // Offset 16 is the 8-byte header plus payload index 8, where the two baud rate bytes and
        // the mode byte begin.
        EXPECT_EQ(ToHex(Bytes(wire.begin() + 16, wire.end())), c.bytes8to10) << c.baud;
        EXPECT_EQ(m.GetBaudRate(), c.readBack) << c.baud;
        EXPECT_EQ(m.GetSerialMode(), c.modeBack) << c.baud;
    }
}

TEST(Messages, CurrentConfigurationRoundTrip)
{
    // Each value set here differs from its default, so a field that the constructor failed to copy
    // would show up.
    ReaderConfiguration c;
    c.radioPower = 30;
    c.timedInterval = 1000;
    c.pulseWidth = 100;
    c.pulsePeriod = 2000;
    c.bufferPeriod = 5;
    c.serialMode = 2;
    const CurrentConfigurationMessage m(1, 5, 0x00001234, 2, 3, true, c);
    // Six bytes in hex with five spaces make 17 characters, which stops just before the CRC.
    EXPECT_EQ(ToHex(WireBytes(m)).substr(0, 17), "10 03 00 12 01 01");
    std::uint8_t major = 0, minor = 0;
    m.GetFirmwareVersion(major, minor);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 5);
    EXPECT_EQ(m.GetFirmwareCrc(), 0x1234u);
    m.GetRfModuleVersion(major, minor);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 3);
    EXPECT_EQ(m.Payload()[8], 2);
    EXPECT_TRUE(m.GetFlag());
    EXPECT_EQ(m.GetRadioPower(), 30);
    EXPECT_EQ(m.GetTimedInterval(), 1000);
    EXPECT_EQ(m.GetPulseWidth(), 100);
    EXPECT_EQ(m.GetPulsePeriod(), 2000);
    EXPECT_EQ(m.GetBufferPeriod(), 5);
    EXPECT_EQ(m.GetSerialMode(), 2);
    EXPECT_EQ(m.GetCrc(), ComputeCrc16(m.Payload(), 18));
    EXPECT_EQ(CurrentConfigurationMessage(1, 5, 0, 2, 3, false, c).Payload()[8], 1);
}

TEST(Messages, ReceivedModeByteReadsAsHidOnlyForTwo)
{
    struct Case {
        std::uint8_t byte;
        std::uint8_t mode;
    };
    // Reading is not the mirror of writing: a received 3 reads as 1, whereas a 3 given to the
    // constructor is sent as 2. Only 1 and 2 survive both directions.
    const Case cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 1}, {0xFF, 1}};
    for (const Case& c : cases) {
        ReaderFrame current;
        current.InitializeHeader(kCurrentConfiguration, 18);
        current.Payload()[17] = c.byte;
        ReaderFrame set;
        set.InitializeHeader(kSetConfiguration, 11);
        set.Payload()[10] = c.byte;
        ReaderMessage message;
        ASSERT_TRUE(ToReaderMessage(current, message));
        EXPECT_EQ(std::get<CurrentConfigurationMessage>(message).GetSerialMode(), c.mode) << int(c.byte);
        ASSERT_TRUE(ToReaderMessage(set, message));
        EXPECT_EQ(std::get<SetConfigurationMessage>(message).GetSerialMode(), c.mode) << int(c.byte);
    }
}

TEST(Messages, TypeNamesAndValidity)
{
    struct Case {
        std::uint16_t type;
        const char* name;
        bool valid;
    };
    const Case cases[] = {
        {0x1001, "Get Configuration", true},     {0x1002, "Set Configuration", true},
        {0x1003, "Current Configuration", true}, {0x1004, "Switch To Bootloader", true},
        {0x1005, "Unknown", false},              {0x1000, "Unknown", false},
        {0, "Unknown", false},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(MessageTypeName(c.type), c.name) << c.type;
        EXPECT_EQ(IsValidMessageType(c.type), c.valid) << c.type;
    }
}

TEST(ToReaderMessage, BuildsTheAlternativeOfTheType)
{
    for (std::uint16_t type = 0x1001; type <= 0x1004; ++type) {
        ReaderFrame frame;
        frame.InitializeHeader(type, 0);
        ReaderMessage message;
        ASSERT_TRUE(ToReaderMessage(frame, message));
        // The variant's alternatives must stay in the order of the type numbers, 0x1001 at index 0
        // up to 0x1004 at index 3.
        EXPECT_EQ(message.index(), static_cast<std::size_t>(type - 0x1001));
    }
    ReaderFrame unknown;
    unknown.InitializeHeader(0x1010, 0);
    // Starts at the last alternative, so that a failed conversion which reset the message to index
    // 0 would be noticed.
    ReaderMessage message = SwitchToBootloaderMessage();
    EXPECT_FALSE(ToReaderMessage(unknown, message));
    EXPECT_EQ(message.index(), 3u);
}

TEST(ToReaderMessage, CopiesAtMostTheRoomOfTheClass)
{
    // A switch frame that claims 5 payload bytes keeps an empty payload and stays 8 bytes on the wire.
    ReaderFrame sw = FrameOf(FromHex("10 04 00 05 77 77 12 34 AA BB CC DD EE"));
    ReaderMessage message;
    ASSERT_TRUE(ToReaderMessage(sw, message));
    // Refers into the variant, so it must not be used after message takes another alternative
    // below.
    const auto& switchMessage = std::get<SwitchToBootloaderMessage>(message);
    EXPECT_EQ(switchMessage.GetPayloadLength(), 5);
    // The CRC is carried over as received: recomputed over the empty payload it would be 0.
    EXPECT_EQ(switchMessage.GetCrc(), 0x1234);
    EXPECT_EQ(switchMessage.FrameSize(), 8u);
    EXPECT_EQ(ToHex(WireBytes(switchMessage)), "10 04 00 05 01 01 12 34");

    // A set frame with 18 payload bytes keeps only its first 11.
    Bytes setBytes = FromHex("10 02 00 12 00 00 AB CD");
    for (int i = 0; i < 18; ++i) setBytes.push_back(static_cast<std::uint8_t>(i + 1));
    ASSERT_TRUE(ToReaderMessage(FrameOf(setBytes), message));
    const auto& set = std::get<SetConfigurationMessage>(message);
    EXPECT_EQ(set.GetPayloadLength(), 18);
    EXPECT_EQ(set.GetCrc(), 0xABCD);
    // The size counts the 8 header bytes and the 11 payload bytes kept, not the 18 still claimed
    // by the length field.
    EXPECT_EQ(set.FrameSize(), 19u);
    EXPECT_EQ(ToHex(WireBytes(set)), "10 02 00 12 01 01 AB CD 01 02 03 04 05 06 07 08 09 0A 0B");
}

TEST(ReaderFrame, ResetAndHeaderOperations)
{
    ReaderFrame frame;
    frame.InitializeHeader(0x1003, 18);
    // An all-zero payload has CRC 0, so a non-zero byte is needed for the CRC comparison to prove
    // anything.
    frame.Payload()[0] = 9;
    frame.ComputeCrc();
    EXPECT_EQ(frame.GetCrc(), ComputeCrc16(frame.Payload(), 18));
    EXPECT_EQ(frame.FrameSize(), 26u);
    frame.Reset();
    EXPECT_EQ(frame.GetType(), 0);
    EXPECT_EQ(frame.GetPayloadLength(), 0);
    EXPECT_EQ(frame.Payload()[0], 0);
    EXPECT_EQ(frame.FrameSize(), 8u);
}
