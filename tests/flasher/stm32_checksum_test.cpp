// Checksums and the protection commands.
#include <gtest/gtest.h>

#include <functional>

#include "tests/flasher/bootloader_fixture.h"

namespace corvane::testing {
namespace {

// The expected crc is for a start value of 0xFFFFFFFF, with data taken as little-endian words: 78
// 56 34 12 is the word 0x12345678.
struct CrcVector {
    const char* name;
    Bytes data;
    std::uint32_t crc;
};

TEST(Stm32Crc, MatchesTheChipsCrcUnit)
{
    Bytes counting(256);
    for (std::size_t i = 0; i < counting.size(); ++i) {
        counting[i] = static_cast<std::uint8_t>(i);
    }
    const CrcVector vectors[] = {
        {"word 0x12345678", {0x78, 0x56, 0x34, 0x12}, 0xDF8A8A2B},
        {"zero word", {0, 0, 0, 0}, 0xC704DD7B},
        {"\"12345678\"", {'1', '2', '3', '4', '5', '6', '7', '8'}, 0xFEFC54F9},
        {"bytes 0 to 255", counting, 0xB7EC66F4},
        {"nothing", {}, 0xFFFFFFFF},
    };
    // The empty case must hand back the start value itself, which shows that no final inversion is
    // applied. Its data pointer may be null, so a length of 0 must not lead to a read.
    for (const CrcVector& v : vectors) {
        EXPECT_EQ(Stm32Flasher::ComputeCrc(0xFFFFFFFF, v.data.data(), static_cast<std::uint32_t>(v.data.size())), v.crc)
            << v.name;
    }
    // Folding in two pieces gives the same as one.
    const std::uint32_t half = Stm32Flasher::ComputeCrc(0xFFFFFFFF, counting.data(), 128);
    // The result of one call can seed the next because nothing is done to it at the end. The split
    // has to fall on a word boundary, as 128 does.
    EXPECT_EQ(Stm32Flasher::ComputeCrc(half, counting.data() + 128, 128), 0xB7EC66F4u);
}

TEST(Stm32Crc, LengthThatIsNotWholeWordsGivesZero)
{
    testing::TraceCapture trace;
    const std::uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    // Zero is also a possible checksum, so the trace line is what tells a refusal from a result.
    EXPECT_EQ(Stm32Flasher::ComputeCrc(0xFFFFFFFF, data, 6), 0u);
    EXPECT_TRUE(trace.Contains("Buffer length must be multiple of 4 bytes\n"));
}

using ChecksumTest = BootloaderTest;

// Get reply offering every command of AN3155, Compute CRC included.
Bytes GetReplyWithCrc()
{
    // The count byte is one less than the bytes between it and the closing ACK: 0x0C stands for
    // the version and twelve codes.
    return {kAck, 0x0C, 0x31, 0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, 0x63, 0x73, 0x82, 0x92, 0xA1, kAck};
}

TEST_F(ChecksumTest, BootloaderComputesTheCrcOfARange)
{
    ConnectAs(0x435, GetReplyWithCrc());
    ASSERT_EQ(flasher.Commands().crc, 0xA1);
    // The length 1024 is sent as 00 00 04 00 with its XOR 04. Two ACKs come back, then the CRC
    // high byte first and the XOR of its four bytes, here 0x22.
    peer.Start({{Command(0xA1), {kAck}},
                {AddressBytes(0x08000000), {kAck}},
                {{0x00, 0x00, 0x04, 0x00, 0x04}, {kAck, kAck, 0xDE, 0xAD, 0xBE, 0xEF, 0xDE ^ 0xAD ^ 0xBE ^ 0xEF}}});
    std::uint32_t crc = 0;
    EXPECT_EQ(flasher.GetMemoryCrc(0x08000000, 1024, crc), Stm32NoError);
    ExpectScriptSent();
    EXPECT_EQ(crc, 0xDEADBEEFu);
}

TEST_F(ChecksumTest, CrcReplyWithABadChecksumFails)
{
    ConnectAs(0x435, GetReplyWithCrc());
    // The right XOR of DE AD BE EF is 0x22, so the closing 00 makes the reply invalid although all
    // its bytes arrive.
    Script script = {{Command(0xA1), {kAck}}, {AddressBytes(0x08000000), {kAck}},
        {{0x00, 0x00, 0x00, 0x04, 0x04}, {kAck, kAck, 0xDE, 0xAD, 0xBE, 0xEF, 0x00}}};
    Append(script, ResyncScript(0x435)); // a reply that is not what it must be: back in step first
    peer.Start(script);
    std::uint32_t crc = 0x1234;
    EXPECT_EQ(flasher.CrcMemory(0x08000000, 4, crc), Stm32UnknownError);
    ExpectScriptSent();
    // The caller's variable must keep its old value on failure; 0x1234 is there to show an
    // unwanted write.
    EXPECT_EQ(crc, 0x1234u);
}

TEST_F(ChecksumTest, SilentBootloaderEndsTheCrcWaitInBoundedTime)
{
    ConnectAs(0x435, GetReplyWithCrc());
    Script script = {{Command(0xA1), {kAck}}, {AddressBytes(0x08000000), {kAck}},
        {{0x00, 0x00, 0x00, 0x04, 0x04}, {kAck, kAck}}};
    // The host has to give up on the missing CRC by itself and then resynchronise. The peer passes
    // kStepTimeoutMs to the read for that next step, which bounds how long the host may take.
    Append(script, ResyncScript(0x435));
    peer.Start(script);
    std::uint32_t crc = 0;
    EXPECT_EQ(flasher.CrcMemory(0x08000000, 4, crc), Stm32UnknownError);
    ExpectScriptSent();
}

TEST_F(ChecksumTest, WithoutCrcCommandTheRangeIsReadAndFoldedHere)
{
    ConnectAs(0x435);
    Bytes memory(264);
    for (std::size_t i = 0; i < memory.size(); ++i) {
        memory[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    }
    // One read returns at most 256 bytes, so 264 are fetched as 256 and 8, the second block from
    // 0x08000100. The checksum of the first block has to seed that of the second for the total to
    // match.
    Script script = ReadScript(0x08000000, Bytes(memory.begin(), memory.begin() + 256));
    Append(script, ReadScript(0x08000100, Bytes(memory.begin() + 256, memory.end())));
    peer.Start(script);
    std::uint32_t crc = 0;
    EXPECT_EQ(flasher.GetMemoryCrc(0x08000000, 264, crc), Stm32NoError);
    ExpectScriptSent();
    EXPECT_EQ(crc, Stm32Flasher::ComputeCrc(0xFFFFFFFF, memory.data(), 264));
    EXPECT_TRUE(trace.Contains("Done.\n"));
}

TEST_F(ChecksumTest, MisalignedRangesAreRefusedWithoutSending)
{
    ConnectAs(0x435, GetReplyWithCrc());
    // With an empty script the peer's thread ends at once and answers nothing. The range checks
    // therefore have to come before the first byte is sent, in GetMemoryCrc as well as in
    // CrcMemory, which is also called directly.
    peer.Start({});
    std::uint32_t crc = 0;
    EXPECT_EQ(flasher.GetMemoryCrc(0x08000002, 8, crc), Stm32UnknownError);
    EXPECT_EQ(flasher.GetMemoryCrc(0x08000000, 6, crc), Stm32UnknownError);
    EXPECT_EQ(flasher.CrcMemory(0x08000000, 6, crc), Stm32UnknownError);
    ExpectScriptSent();
    EXPECT_TRUE(trace.Contains("Start address: 0x08000002 and length: 8  must be 4 byte aligned."));
    EXPECT_TRUE(trace.Contains("Start and end addresses must be 4 byte aligned"));
}

// One row describes both outcomes of an operation: the same code and list are used with a closing
// ACK and with a NACK, and refused is looked for only after the NACK.
struct ProtectionCase {
    const char* name;
    std::uint8_t code;
    std::function<Stm32Result(Stm32Flasher&)> operation;
    Bytes list; // sent after the command's ACK
    const char* refused;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const ProtectionCase& c, std::ostream* out) { *out << c.name; }

class ProtectionTest : public BootloaderTest, public ::testing::WithParamInterface<ProtectionCase> {
protected:
    // The command's ACK at once; the second answer only once the chip has
    // rewritten its option bytes (and erased the flash, to lift the read-out
    // protection), which takes far longer than a byte time.
    Script ProtectionScript(std::uint8_t secondAnswer) const
    {
        // With an empty list the second step expects no bytes, so its answer follows the first ACK
        // after 400 ms without the host sending anything more. A client that gives the second
        // answer only a short time limit fails here.
        return {{Command(GetParam().code), {kAck}}, {GetParam().list, {secondAnswer}, 400}};
    }
};

TEST_P(ProtectionTest, NackAfterTheCommandIsAFailure)
{
    const ProtectionCase& c = GetParam();
    ConnectAs(0x435);
    peer.Start(ProtectionScript(kNack));
    // The command itself was accepted, so an operation that looked only at the first ACK would
    // wrongly report success.
    EXPECT_EQ(c.operation(flasher), Stm32UnknownError);
    ExpectScriptSent();
    EXPECT_TRUE(trace.Contains(c.refused));
}

TEST_P(ProtectionTest, SecondAckIsSuccess)
{
    const ProtectionCase& c = GetParam();
    ConnectAs(0x435);
    peer.Start(ProtectionScript(kAck));
    EXPECT_EQ(c.operation(flasher), Stm32NoError);
    ExpectScriptSent();
}

// Sectors 0 and 3: the count less one, the sector codes, their XOR.
const std::uint8_t kSectors[] = {0x00, 0x03};

// For sectors 0 and 3 the list is 01 00 03 and the XOR 02. The names feed the test names, so keep
// them unique and to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Commands, ProtectionTest,
    ::testing::Values(ProtectionCase{"ReadoutProtect", 0x82, [](Stm32Flasher& f) { return f.ReadoutProtect(); }, {},
                          "Error: Failed to READOUT PROTECT."},
        ProtectionCase{"ReadoutUnprotect", 0x92, [](Stm32Flasher& f) { return f.ReadoutUnprotect(); }, {},
            "Error: Failed to READOUT UNPROTECT."},
        ProtectionCase{"WriteProtect", 0x63, [](Stm32Flasher& f) { return f.WriteProtect(kSectors, 2); },
            {0x01, 0x00, 0x03, 0x02}, "Error: Failed to WRITE PROTECT\n"},
        ProtectionCase{"WriteUnprotect", 0x73, [](Stm32Flasher& f) { return f.WriteUnprotect(); }, {},
            "Error: Failed to WRITE UNPROTECT\n"}),
    [](const ::testing::TestParamInfo<ProtectionCase>& info) { return std::string(info.param.name); });

TEST_F(ChecksumTest, WriteProtectTakesOneTo256SectorsAndSendsNothingOtherwise)
{
    ConnectAs(0x435);
    // The count is sent less one in a single byte: 256 sectors still fit as 0xFF, while 257 would
    // wrap to 0x00 and mean one sector. The buffer really holds 257 entries, so the length passed
    // matches it.
    const Bytes sectors(257, 0x00);
    peer.Start({});
    EXPECT_EQ(flasher.WriteProtect(sectors.data(), 0), Stm32UnknownError);
    EXPECT_EQ(flasher.WriteProtect(sectors.data(), 257), Stm32UnknownError);
    ExpectScriptSent();
}

}  // namespace
}  // namespace corvane::testing
