// The simulated reader's application protocol, driven directly byte by byte.
#include "tools/sim/reader_application.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "reader/card_data.h"
#include "reader/receive_parser.h"
#include "tests/common/hex_bytes.h"

namespace corvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::FromHex;

// Feeds bytes to the application; returns the reply bytes and whether a
// switch to the bootloader was requested.
struct Fed {
    // Collects the replies to all the bytes fed, one after another, so two answered requests give
    // 52 bytes here.
    Bytes reply;
    bool switchRequested = false;
};
Fed Feed(ReaderApplication& application, const Bytes& bytes)
{
    Fed fed;
    for (std::uint8_t byte : bytes) {
        // Receive has to stand on the left of ||: the other way round, a request already seen
        // would short-circuit the call and the remaining bytes would never reach the application.
        fed.switchRequested = application.Receive(byte, fed.reply) || fed.switchRequested;
    }
    return fed;
}

// The header is eight bytes: start byte 0x10, type, two length bytes, 01 01, then two CRC bytes,
// high byte first. This request has no payload, so both its length and its CRC are zero.
const char* const kGetConfiguration = "10 01 00 00 01 01 00 00";
// The default parameters with firmware 1.5, CRC 0x1234, RF module 2.3, flag false.
const char* const kDefaultCurrentConfiguration =
    "10 03 00 12 01 01 63 93 01 05 00 00 12 34 02 03 01 19 00 00 FA 50 06 40 02 01";

// The reply is the eight-byte header and 18 (0x12) bytes of payload: nine of identity, then nine
// of settings from 0x19, radio power 25, to 0x01, the serial mode.
TEST(ReaderApplication, AnswersGetConfigurationWithItsCurrentConfiguration)
{
    ReaderApplication application(ReaderIdentity{}, ReaderConfiguration{});
    const Fed fed = Feed(application, FromHex(kGetConfiguration));
    EXPECT_EQ(fed.reply, FromHex(kDefaultCurrentConfiguration));
    EXPECT_FALSE(fed.switchRequested);
}

TEST(ReaderApplication, ReportsItsIdentityAsConfigured)
{
    ReaderIdentity identity;
    identity.firmwareMajor = 3;
    identity.firmwareMinor = 7;
    identity.firmwareCrc = 0xDEADBEEF;
    identity.rfMajor = 4;
    identity.rfMinor = 9;
    identity.flag = true;
    ReaderApplication application(identity, ReaderConfiguration{});
    const Fed fed = Feed(application, FromHex(kGetConfiguration));
    // The header's 8 bytes plus 18 of payload; this is an ASSERT because the checks below index
    // into the reply.
    ASSERT_EQ(fed.reply.size(), 26u);
    // Nine identity bytes follow the header: firmware version, four CRC bytes with the highest
    // first, RF version, and the flag, sent as 02 for true and 01 for false.
    EXPECT_EQ(Bytes(fed.reply.begin() + 8, fed.reply.begin() + 17),
              FromHex("03 07 DE AD BE EF 04 09 02"));
    // The CRC covers the payload alone, not the header in front of it.
    EXPECT_EQ(ComputeCrc16(fed.reply.data() + 8, 18), (fed.reply[6] << 8) | fed.reply[7]);
}

// The new speed is not among the fields of the Current Configuration reply, so LineSpeed is
// checked on its own; the other new settings are read back through a Get.
TEST(ReaderApplication, AppliesSetConfigurationSilentlyAndFollowsTheBaudRate)
{
    ReaderApplication application(ReaderIdentity{}, ReaderConfiguration{});
    // Radio 30, interval 500, width 100, period 2000, buffer 5, 115200 baud, HID.
    const Fed set = Feed(application, FromHex("10 02 00 0B 01 01 16 E1 1E 01 01 F4 64 07 D0 05 04 80 02"));
    // A Set gets no acknowledgement, so a host can confirm it only by asking for the configuration
    // afterwards.
    EXPECT_TRUE(set.reply.empty());
    EXPECT_EQ(application.LineSpeed(), 115200u);
    EXPECT_EQ(application.Configuration().serialMode, 2);

    const Fed get = Feed(application, FromHex(kGetConfiguration));
    EXPECT_EQ(get.reply, FromHex("10 03 00 12 01 01 C8 6B 01 05 00 00 12 34 02 03 01 1E 00 01 F4 64 07 D0 05 02"));
}

// Sends the same valid Set frame as the test above. Silence is the normal answer to a Set, so the
// fault shows only in the unchanged speed and configuration.
TEST(ReaderApplication, AsAFaultIgnoresSetConfiguration)
{
    ApplicationFaults faults;
    faults.ignoreSetConfiguration = true;
    ReaderApplication application(ReaderIdentity{}, ReaderConfiguration{}, faults);
    const Fed set = Feed(application, FromHex("10 02 00 0B 01 01 16 E1 1E 01 01 F4 64 07 D0 05 04 80 02"));
    EXPECT_TRUE(set.reply.empty());
    EXPECT_EQ(application.LineSpeed(), 57600u);
    EXPECT_EQ(Feed(application, FromHex(kGetConfiguration)).reply, FromHex(kDefaultCurrentConfiguration));
}

TEST(ReaderApplication, AsAFaultSendsAShortConfigurationFrame)
{
    // `payload` is the number of payload bytes the faulty frame keeps: 0 leaves a bare header, 9
    // just the identity, and 17 all but the final serial mode byte.
    struct Case {
        std::uint16_t payload;
        const char* frame;
    };
    // Length and CRC are worked out for the shortened payload, so each frame is consistent in
    // itself and only its size gives it away.
    const Case cases[] = {
        {0, "10 03 00 00 01 01 00 00"},
        {9, "10 03 00 09 01 01 2E 4E 01 05 00 00 12 34 02 03 01"},
        {17, "10 03 00 11 01 01 FD 4D 01 05 00 00 12 34 02 03 01 19 00 00 FA 50 06 40 02"},
    };
    for (const Case& c : cases) {
        ApplicationFaults faults;
        faults.configurationPayload = c.payload;
        ReaderApplication application(ReaderIdentity{}, ReaderConfiguration{}, faults);
        EXPECT_EQ(Feed(application, FromHex(kGetConfiguration)).reply, FromHex(c.frame)) << c.payload;
    }
}

// The request shows only in Receive's return value; no reply bytes announce the switch.
TEST(ReaderApplication, ReportsASwitchToBootloaderRequest)
{
    ReaderApplication application(ReaderIdentity{}, ReaderConfiguration{});
    const Fed fed = Feed(application, FromHex("10 04 00 00 01 01 00 00"));
    EXPECT_TRUE(fed.switchRequested);
    EXPECT_TRUE(fed.reply.empty());
}

// Radio power tells whether a Set took effect: 25 is the default, and the Set frames in these
// streams carry 0x1E, which is 30.
struct StreamCase {
    const char* name;
    const char* hex;
    std::size_t replies;  // Current Configuration frames expected
    std::uint8_t radioPower;  // after the stream
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class ReaderApplicationStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ReaderApplicationStream, AcceptsOnlyWholeFramesWithTheRightLengthAndCrc)
{
    ReaderApplication application(ReaderIdentity{}, ReaderConfiguration{});
    const Fed fed = Feed(application, FromHex(GetParam().hex));
    // Each Current Configuration frame is 26 bytes, so a stream expecting no replies must leave
    // the buffer empty.
    EXPECT_EQ(fed.reply.size(), GetParam().replies * 26);
    EXPECT_EQ(application.Configuration().radioPower, GetParam().radioPower);
}

// After a doubled start byte the second 0x10 has to count as a fresh start, or the request behind
// it is lost. A Set with a bad CRC must be consumed to the end of its 11-byte payload and dropped,
// so that the Get right behind it is still answered.
INSTANTIATE_TEST_SUITE_P(
    Frames, ReaderApplicationStream,
    ::testing::Values(
        StreamCase{"noise_before_a_frame", "AA 55 00 FF 10 01 00 00 01 01 00 00", 1, 25},
        StreamCase{"two_frames_back_to_back", "10 01 00 00 01 01 00 00 10 01 00 00 01 01 00 00", 2, 25},
        StreamCase{"doubled_start_byte", "10 10 01 00 00 01 01 00 00", 1, 25},
        StreamCase{"unknown_type", "10 05 00 00 01 01 00 00", 0, 25},
        StreamCase{"get_with_a_payload_length", "10 01 00 01 01 01 00 00 00", 0, 25},
        StreamCase{"get_with_a_wrong_crc", "10 01 00 00 01 01 12 34", 0, 25},
        StreamCase{"set_with_a_wrong_crc", "10 02 00 0B 01 01 16 E2 1E 01 01 F4 64 07 D0 05 04 80 02", 0, 25},
        StreamCase{"set_then_get", "10 02 00 0B 01 01 16 E1 1E 01 01 F4 64 07 D0 05 04 80 02 10 01 00 00 01 01 00 00", 1,
                   30},
        StreamCase{"bad_set_does_not_swallow_the_next_frame",
                   "10 02 00 0B 01 01 00 00 1E 01 01 F4 64 07 D0 05 04 80 02 10 01 00 00 01 01 00 00", 1, 25}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

struct CardCase {
    std::uint8_t facilityCode;
    std::uint16_t tagId;
    const char* ascii;  // without CR LF
    const char* hid;    // without CR LF
};

void PrintTo(const CardCase& c, std::ostream* os) { *os << static_cast<int>(c.facilityCode) << "/" << c.tagId; }

class CardReads : public ::testing::TestWithParam<CardCase> {};

// Checks the two record builders against fixed text first, then uses their output to show that
// CardRead picks the format by serial mode: 2 gives the HID record, 1 the ASCII one.
TEST_P(CardReads, CarryTheWiegandFrameWithItsParityBitsInBothModes)
{
    const CardCase& c = GetParam();
    const Bytes ascii = AsciiCardRead(c.facilityCode, c.tagId);
    EXPECT_EQ(std::string(ascii.begin(), ascii.end()), std::string(c.ascii) + "\r\n");
    const Bytes hid = HidCardRead(c.facilityCode, c.tagId);
    EXPECT_EQ(std::string(hid.begin(), hid.end()), std::string(c.hid) + "\r\n");

    ReaderConfiguration configuration;
    configuration.serialMode = 2;
    ReaderApplication application(ReaderIdentity{}, configuration);
    EXPECT_EQ(application.CardRead(c.facilityCode, c.tagId), hid);
    // The mode is changed on the same application, so the next card read must follow it at once.
    application.SetSerialMode(1);
    EXPECT_EQ(application.CardRead(c.facilityCode, c.tagId), ascii);
}

// The 26 bits are an even parity bit over the first twelve data bits, facility code, tag, and an
// odd parity bit over the last twelve. For 1/1 each half holds a single one, so the parity bits
// are 1 and 0. The ASCII record puts 1A (26) before the bits, left-aligned: 80 80 00 80. The HID
// record has them right-aligned below an extra one bit, 06 02 00 02, and ends in the low byte of
// the sum of its bytes: 01+00+06+02+00+02 = 0B.
INSTANTIATE_TEST_SUITE_P(
    Records, CardReads,
    ::testing::Values(CardCase{1, 1, "1A8080008000000000000000", "0100060200020B"},
                      CardCase{0, 0, "1A0000004000000000000000", "01000400000106"},
                      CardCase{255, 65535, "1A7FFFFFC000000000000000", "010005FFFFFF03"},
                      CardCase{123, 45678, "1ABDD9374000000000000000", "010006F764DD3F"},
                      // Eight ones in the first twelve data bits, none in the last twelve.
                      CardCase{0x0F, 0xF000, "1A07F8004000000000000000", "0100041FE00105"}));

// One parser takes both records in turn, so the first must leave nothing behind that spoils the
// second.
TEST(CardReads, AreReadBackByTheHostsParserAndDecoders)
{
    ReceiveParser parser;
    for (const Bytes& record : {AsciiCardRead(200, 5000), HidCardRead(200, 5000)}) {
        ParseResult result;
        for (std::uint8_t byte : record) {
            // Only the result of the last byte survives the loop, so the text has to be delivered
            // exactly on the closing LF.
            result = parser.ParseByte(byte, 57600);
        }
        ASSERT_TRUE(std::holds_alternative<std::string>(result));
        const std::string& text = std::get<std::string>(result);
        std::uint8_t facility = 0;
        std::uint16_t tag = 0;
        // The first character tells the formats apart: ASCII records begin with 1A, HID records
        // with 01.
        const bool decoded = text[0] == '1' ? DecodeAsciiReaderId(AsciiReaderId(text), facility, tag)
                                            : DecodeHidReaderId(HidReaderId(text), facility, tag);
        EXPECT_TRUE(decoded) << text;
        EXPECT_EQ(facility, 200);
        EXPECT_EQ(tag, 5000);
    }
}

TEST(NoiseBytes, NeverHoldAByteThatStartsAFrameOrACardRead)
{
    // A fixed seed makes the generator give the same sequence on each run.
    std::mt19937 random(7);
    const Bytes noise = NoiseBytes(5000, random);
    ASSERT_EQ(noise.size(), 5000u);
    std::size_t distinct[256] = {};
    for (std::uint8_t byte : noise) {
        ++distinct[byte];
    }
    // 0x10 starts a frame, and the characters '0' and '1' start the HID and ASCII card records.
    EXPECT_EQ(distinct[0x10], 0u);
    EXPECT_EQ(distinct[static_cast<unsigned char>('0')], 0u);
    EXPECT_EQ(distinct[static_cast<unsigned char>('1')], 0u);
    // With three values excluded at most 253 can occur; more than 200 shows that the noise is
    // still varied.
    EXPECT_GT(std::count_if(std::begin(distinct), std::end(distinct), [](std::size_t n) { return n > 0; }), 200);

    // The host ignores all of it and still reads the frame that follows.
    ReceiveParser parser;
    for (std::uint8_t byte : noise) {
        ASSERT_TRUE(std::holds_alternative<std::monostate>(parser.ParseByte(byte, 57600)));
    }
    ParseResult result;
    for (std::uint8_t byte : FromHex(kDefaultCurrentConfiguration)) {
        result = parser.ParseByte(byte, 57600);
    }
    // The same parser goes straight on from the noise, so this also fails if the noise left it in
    // the middle of a frame.
    EXPECT_TRUE(std::holds_alternative<ReaderMessage>(result));
}

}  // namespace
}  // namespace corvane
