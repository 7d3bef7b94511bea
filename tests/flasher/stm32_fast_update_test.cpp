// What a fast update adds to the bootloader client, against a scripted
// bootloader: verifying by the bootloader's checksum in one exchange, start
// bytes repeated through a start window, writing without the pauses, and
// reading a range of memory back.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "flasher/program_parser.h"
#include "flasher/programming_progress.h"
#include "tests/flasher/bootloader_fixture.h"

namespace corvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The values run 5, 18, 31 and so on modulo 256. As 13 is odd, any 256 bytes in a row hold each
// value once, so a lost or shifted byte shows up in a comparison.
Bytes Pattern(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
    }
    return bytes;
}

// The standard reply with Get Checksum (0xA1) listed as well.
Bytes GetReplyWithChecksum()
{
    // The count byte rises from 0x0B to 0x0C with the added code; the two have to be changed
    // together.
    return {0x79, 0x0C, 0x31, 0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, 0x63, 0x73, 0x82, 0x92, 0xA1, 0x79};
}

// Get Checksum of length bytes at address, answered with the given CRC.
Script ChecksumScript(std::uint32_t address, std::uint32_t length, std::uint32_t crc)
{
    // The CRC goes out high byte first, followed by its XOR: 0xCF616B5F becomes CF 61 6B 5F 9A.
    // The length is framed the same way, so 8 bytes are asked for as 00 00 00 08 08.
    const Bytes crcBytes = WithXor({static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
        static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)});
    return {{Command(0xA1), {kAck}}, {AddressBytes(address), {kAck}},
        {WithXor({static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
             static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)}),
            Concat({{kAck, kAck}, crcBytes})}};
}

// Adds an image read from a real file and a progress object to the scripted bootloader, so that
// the flasher is driven through the same parser interface as with a user's file.
class FastUpdateTest : public BootloaderTest {
protected:
    void LoadImage(const Bytes& bytes)
    {
        const std::string path = runtime.Path() + "/image.bin";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before Open reads the file.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        int error = 0;
        ASSERT_EQ(image.Open(path, error), ProgramParserOk);
    }

    BinaryProgramParser image;
    ProgrammingProgress progress;
};

// The image 11 22 33 44 55 was written as 11 22 33 44 55 FF FF FF; the STM32
// CRC-32 of those two words is 0xCF616B5F.
struct ChecksumCase {
    // The fields verified and failed are separate outcomes: a first attempt that fails and a
    // second that succeeds set both.
    const char* name;
    std::vector<std::uint32_t> answers; // the chip's CRC, one per attempt
    bool verified;
    bool failed;
    std::string failure; // the failure recorded last, empty for none
};

void PrintTo(const ChecksumCase& c, std::ostream* out)
{
    *out << c.name;
}

class ChecksumVerifyTest : public FastUpdateTest, public ::testing::WithParamInterface<ChecksumCase> { };

TEST_P(ChecksumVerifyTest, ComparesTheChipsChecksumOfTheWrittenWordsWithTheImages)
{
    const ChecksumCase& c = GetParam();
    ConnectAs(0x435, GetReplyWithChecksum());
    ASSERT_TRUE(flasher.OffersChecksum());
    // Five bytes are loaded but the script expects a length of 8: the checksum has to cover the
    // whole words that were written, with the 0xFF fill included.
    LoadImage({0x11, 0x22, 0x33, 0x44, 0x55});
    Script script;
    for (std::uint32_t answer : c.answers) {
        // There is one complete exchange per attempt, so the number of answers also fixes how many
        // times the host may ask: three when no answer matches, and no more after a match.
        Append(script, ChecksumScript(0x08000000, 8, answer));
    }
    peer.Start(script);
    EXPECT_EQ(flasher.VerifyChecksum(image, progress), c.verified);
    ExpectScriptSent();
    EXPECT_EQ(progress.IsFinished(), c.verified);
    // A retry that succeeds does not clear the failed flag or the recorded failure, so only the
    // finished flag tells whether the image was verified.
    EXPECT_EQ(progress.IsFailed(), c.failed);
    EXPECT_EQ(progress.ProgressPercent(), c.verified ? 100 : 0);
    EXPECT_EQ(flasher.LastFailure().Text(), c.failure);
}

// In the last case the first answer differs from the right one in a single bit, 0xEB against 0x6B
// in the third byte.
INSTANTIATE_TEST_SUITE_P(Outcomes, ChecksumVerifyTest,
    ::testing::Values(ChecksumCase{"matches", {0xCF616B5F}, true, false, ""},
        ChecksumCase{"differs_in_every_attempt", {0x12345678, 0x12345678, 0x12345678}, false, true,
            "comparing checksums from address 0x08000000: the chip's CRC 0x12345678 differs from the image's "
            "0xCF616B5F"},
        ChecksumCase{"differs_once_then_matches", {0xCF61EB5F, 0xCF616B5F}, true, true,
            "comparing checksums from address 0x08000000: the chip's CRC 0xCF61EB5F differs from the image's "
            "0xCF616B5F"}),
    [](const ::testing::TestParamInfo<ChecksumCase>& info) { return std::string(info.param.name); });

TEST_F(FastUpdateTest, AChecksumVerifyWithoutTheCommandFailsAtOnceAndSendsNothing)
{
    ConnectAs(0x435);
    // The default Get reply does not list 0xA1, and that list is what the client's answer depends
    // on.
    ASSERT_FALSE(flasher.OffersChecksum());
    LoadImage(Pattern(64));
    peer.Start({});
    EXPECT_FALSE(flasher.VerifyChecksum(image, progress));
    ExpectScriptSent();
    // The missing command has to be noticed before anything is sent. Unlike a mismatch it is not
    // retried, as a second attempt could not end otherwise.
    EXPECT_EQ(peer.ReceivedHex(), "");
    EXPECT_TRUE(progress.IsFailed());
    EXPECT_EQ(flasher.LastFailure().Text(),
        "comparing checksums from address 0x08000000: the bootloader does not offer the command");
}

// A bootloader still starting up leaves the first start bytes unanswered.
TEST_F(FastUpdateTest, AStartWindowSendsStartBytesUntilOneIsAnswered)
{
    // Five steps take a start byte and have no reply, so the peer stays silent. The sixth 0x7F
    // meets the first step of the connect script and is the first to be answered.
    Script script(5, Exchange{{0x7F}, {}});
    Append(script, ConnectScript(0x435));
    peer.Start(script);
    const Stm32Device* device = nullptr;
    Stm32BootloaderStatus status;
    EXPECT_TRUE(flasher.Connect(device, status, 5000));
    ExpectScriptSent();
    EXPECT_EQ(device, FindDevice(0x435));

    // Without a window three start bytes go unanswered and Connect gives up.
    peer.Start(Script(3, Exchange{{0x7F}, {}}));
    EXPECT_FALSE(flasher.Connect(device, status));
    // Also collects anything sent after the third step, so a fourth start byte would show in the
    // text compared below.
    peer.Finish();
    EXPECT_EQ(peer.ReceivedHex(), "7F 7F 7F");
}

TEST_F(FastUpdateTest, AStartWindowEndsWhenItHasPassed)
{
    peer.Start({});
    const Stm32Device* device = nullptr;
    Stm32BootloaderStatus status;
    const auto start = Clock::now();
    EXPECT_FALSE(flasher.Connect(device, status, 600));
    // Taken before Finish, so that its wait for a quiet line does not count as part of the window.
    const auto elapsed = Clock::now() - start;
    peer.Finish();
    EXPECT_GE(elapsed, std::chrono::milliseconds(600));
    EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
    // Each waits 50 ms for its answer: more than the three of a plain Connect.
    EXPECT_GT(peer.Received().size(), 6u);
    // Compared with a run of 0x7F of the same length: nothing but start bytes may go out before an
    // answer arrives.
    EXPECT_EQ(peer.Received(), Bytes(peer.Received().size(), 0x7F));
    EXPECT_EQ(flasher.LastFailure().Text(), "connecting to the bootloader: no answer from the bootloader");
}

// Ten blocks: with the pauses at least a second, without them far less.
TEST_F(FastUpdateTest, FastModeLeavesOutThePauseAfterEachBlock)
{
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast" : "paced");
        ConnectAs(0x435);
        const Bytes bytes = Pattern(2560);
        LoadImage(bytes);
        // The 2560 bytes reach into a second page of 2048, so pages 0 and 1 are erased before the
        // ten blocks are written.
        Script script = ExtendedEraseScript(0, 2);
        for (std::size_t offset = 0; offset < bytes.size(); offset += 256) {
            Append(script,
                WriteScript(static_cast<std::uint32_t>(0x08000000 + offset),
                    Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                        bytes.begin() + static_cast<std::ptrdiff_t>(offset + 256))));
        }
        peer.Start(script);
        flasher.SetFastMode(fast);
        // Both rounds share one progress object, so the outcome of the paced round has to be
        // cleared before the fast one.
        progress.Reset(false);
        // The clock starts after connecting and loading, so only the erase and the writes are
        // measured. Both rounds send the same bytes, which leaves the pauses as the difference.
        const auto start = Clock::now();
        EXPECT_TRUE(flasher.Program(image, progress));
        const auto elapsed = Clock::now() - start;
        ExpectScriptSent();
        if (fast) {
            EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
        } else {
            EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
        }
    }
}

TEST_F(FastUpdateTest, ARangeIsReadInBlocksOf256)
{
    ConnectAs(0x435);
    const Bytes memory = Pattern(300);
    // Blocks are counted from the start address and not from a multiple of 256: the second begins
    // at 0x08000110 and holds the remaining 300 - 256 = 44 bytes, asked for as 2B D4.
    Script script = ReadScript(0x08000010, Bytes(memory.begin(), memory.begin() + 256));
    Append(script, ReadScript(0x08000110, Bytes(memory.begin() + 256, memory.end())));
    peer.Start(script);
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(flasher.ReadRange(0x08000010, 300, bytes, progress));
    ExpectScriptSent();
    EXPECT_EQ(bytes, memory);
    EXPECT_EQ(progress.ProgressPercent(), 100);
    EXPECT_TRUE(progress.IsFinished());
    EXPECT_FALSE(progress.IsFailed());
}

TEST_F(FastUpdateTest, AReadThatFailsNamesTheBlockAndHandsOutNothing)
{
    ConnectAs(0x435);
    const Bytes memory = Pattern(256);
    Script script = ReadScript(0x08000000, memory);
    // The second block is refused three times, once for each attempt. No resync exchange comes in
    // between, as a NACK is a regular answer that leaves both sides in step.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Append(script, {{Command(0x11), {kAck}}, {AddressBytes(0x08000100), {kNack}}});
    }
    peer.Start(script);
    std::vector<std::uint8_t> bytes = {0xAB};
    EXPECT_FALSE(flasher.ReadRange(0x08000000, 512, bytes, progress));
    ExpectScriptSent();
    // The first block arrived intact, but the caller's vector must keep its old content unless the
    // whole range was read.
    EXPECT_EQ(bytes, Bytes{0xAB});
    // Progress stays at the last good block, 256 of 512 bytes, and is not set back by the failure.
    EXPECT_EQ(progress.ProgressPercent(), 50);
    EXPECT_TRUE(progress.IsFailed());
    EXPECT_FALSE(progress.IsFinished());
    EXPECT_EQ(flasher.LastFailure().Text(), "reading at address 0x08000100: the bootloader refused (NACK)");
}

} // namespace
} // namespace corvane::testing
