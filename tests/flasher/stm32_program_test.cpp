// Writing, verifying and restarting whole images against a scripted bootloader.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "flasher/program_parser.h"
#include "flasher/programming_progress.h"
#include "tests/flasher/bootloader_fixture.h"

namespace corvane::testing {
namespace {

// Runs whole operations, namely programming, verifying, restarting and resetting, against a
// scripted peer. An image is written to a file and opened through the parser, and the script is
// put together from the erase, write and read steps the operation should cause. After the call the
// tests compare the result, the trace, the progress object and, for several failures, the text of
// LastFailure. Programming erases the covered pages once and then writes blocks of up to 256
// bytes; verifying reads the same blocks back. Both need an identified chip, so ConnectAs comes
// before them except where its absence is tested.
Bytes Pattern(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Thirteen is odd, so 256 neighbouring bytes all differ; i = 20 gives 265, stored as 9.
        // The pattern repeats every 256 bytes, so full blocks look alike and are told apart by
        // their addresses.
        bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
    }
    return bytes;
}

// The range is not checked: offset + length must not exceed the size of bytes.
Bytes Slice(const Bytes& bytes, std::size_t offset, std::size_t length)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                 bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

// GoogleTest builds a new fixture for each test, so each one begins with an image that is not open
// and a fresh progress object.
class ProgramTest : public BootloaderTest {
protected:
    // Loads bytes into the image reader through a file.
    void LoadImage(const Bytes& bytes)
    {
        const std::string path = runtime.Path() + "/image.bin";
        {
            // The inner block closes the stream, which flushes the bytes to disk before the parser
            // opens the file.
            std::ofstream file(path, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        int error = 0;
        // A failing ASSERT leaves LoadImage alone, not the test that called it.
        ASSERT_EQ(image.Open(path, error), ProgramParserOk);
    }

    // Collects what follows the marker, such as "25 %.", in the order of the traces. The operation
    // name keeps the values of Program and Verify apart.
    std::vector<std::string> PercentTraces(const std::string& operation) const
    {
        const std::string marker = "Stm32Flasher::" + operation + "() - Set percent complete to ";
        std::vector<std::string> percents;
        for (const std::string& text : trace.Texts()) {
            // rfind with position 0 matches at the start of the text and nowhere else.
            if (text.rfind(marker, 0) == 0) {
                percents.push_back(text.substr(marker.size()));
            }
        }
        return percents;
    }

    BinaryProgramParser image;
    ProgrammingProgress progress;
};

// The 1000 bytes lie within the first 2 KiB page, so a single page is erased. They make three full
// blocks and one of 1000 - 768 = 232 bytes.
TEST_F(ProgramTest, ProgramErasesTheCoveredPageAndWritesBlocksOf256)
{
    ConnectAs(0x435);
    const Bytes bytes = Pattern(1000);
    LoadImage(bytes);
    Script script = ExtendedEraseScript(0, 1);
    // One page is sent as the count 0x0000, then page 0x0000 and the checksum 0x00.
    ASSERT_EQ(ScriptedBootloader::Hex(script[1].expect), "00 00 00 00 00");
    Append(script, WriteScript(0x08000000, Slice(bytes, 0, 256)));
    Append(script, WriteScript(0x08000100, Slice(bytes, 256, 256)));
    Append(script, WriteScript(0x08000200, Slice(bytes, 512, 256)));
    Append(script, WriteScript(0x08000300, Slice(bytes, 768, 232)));
    peer.Start(script);

    EXPECT_TRUE(flasher.Program(image, progress));
    ExpectScriptSent();
    // Percentages are cut, not rounded: 256 of 1000 bytes are 25.6 and give 25, and 768 are 76.8
    // and give 76.
    EXPECT_EQ(PercentTraces("Program"), (std::vector<std::string>{"25 %.", "51 %.", "76 %.", "100 %."}));
    EXPECT_EQ(progress.ProgressPercent(), 100);
    EXPECT_TRUE(progress.IsFinished());
    EXPECT_FALSE(progress.IsFailed());
    EXPECT_TRUE(trace.Contains("Stm32Flasher::Program() - Programming complete."));
}

// How often the first block is refused, and whether programming should still succeed.
struct RefusedBlockCase {
    int refusals;
    bool written;
};

void PrintTo(const RefusedBlockCase& c, std::ostream* out) { *out << c.refusals << " refusals"; }

class RefusedBlockTest : public ProgramTest, public ::testing::WithParamInterface<RefusedBlockCase> {};

TEST_P(RefusedBlockTest, ABlockIsWrittenUpToThreeTimes)
{
    const RefusedBlockCase& c = GetParam();
    ConnectAs(0x435);
    const Bytes bytes = Pattern(300);
    LoadImage(bytes);
    Script script = ExtendedEraseScript(0, 1);
    // Two refusals leave room for a successful third attempt; three use up all attempts. Both
    // cases therefore script three writes of the first block.
    const int attempts = std::min(c.refusals + 1, 3);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        Script write = WriteScript(0x08000000, Slice(bytes, 0, 256));
        if (attempt < c.refusals) {
            // Step 2 carries the data, after the command and the address. A refusal there repeats
            // the write from its command byte but not the erase, which is scripted once.
            write[2].reply = {kNack};
        }
        Append(script, write);
    }
    if (c.written) {
        // The second block, 300 - 256 = 44 bytes, may go out only after the first has been
        // accepted.
        Append(script, WriteScript(0x08000100, Slice(bytes, 256, 44)));
    }
    peer.Start(script);

    EXPECT_EQ(flasher.Program(image, progress), c.written);
    ExpectScriptSent();
    EXPECT_EQ(CountTraces("Stm32Flasher::ProgramPage() - Failed to write 256 bytes to memory at address: 0x08000000, "
                          "reason: NAK."),
              static_cast<std::size_t>(c.refusals));
    EXPECT_EQ(progress.IsFinished(), c.written);
    EXPECT_EQ(progress.IsFailed(), !c.written);
    EXPECT_EQ(trace.Contains("Stm32Flasher::Program() - Failed to finish programming."), !c.written);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedBlockTest,
                         ::testing::Values(RefusedBlockCase{2, true}, RefusedBlockCase{3, false}));

TEST_F(ProgramTest, ImageLargerThanTheFlashIsRefusedBeforeAnythingIsSent)
{
    ConnectAs(0x435);
    // Four bytes more than the 256 KiB of flash, 262144 + 4. The size has to be checked before the
    // erase, or a hopeless attempt would cost the chip its old contents.
    LoadImage(Bytes(262148, 0x5A));
    peer.Start({});
    EXPECT_FALSE(flasher.Program(image, progress));
    // A separate object, because the first one is already marked as failed and would hide a
    // missing mark from Verify.
    ProgrammingProgress verifyProgress;
    EXPECT_FALSE(flasher.Verify(image, verifyProgress));
    ExpectScriptSent();
    EXPECT_TRUE(trace.Contains(
        "Stm32Flasher::Program() - Program (size: 262148) will not fit in device flash (size: 262144)."));
    EXPECT_TRUE(trace.Contains(
        "Stm32Flasher::Verify() - Program (size: 262148) will not fit in device flash (size: 262144)."));
    EXPECT_TRUE(progress.IsFailed());
    EXPECT_FALSE(progress.IsFinished());
    EXPECT_TRUE(verifyProgress.IsFailed());
}

// There is no ConnectAs here. Without a known chip neither the flash size nor the page layout is
// available, so all three operations have to refuse before sending.
TEST_F(ProgramTest, ProgramAndVerifyNeedAnIdentifiedChip)
{
    LoadImage(Pattern(16));
    peer.Start({});
    EXPECT_FALSE(flasher.Program(image, progress));
    ProgrammingProgress verifyProgress;
    EXPECT_FALSE(flasher.Verify(image, verifyProgress));
    EXPECT_FALSE(flasher.RestartDevice());
    ExpectScriptSent();
    EXPECT_TRUE(trace.Contains("Stm32Flasher::Program() - Device not connected."));
    EXPECT_TRUE(trace.Contains("Stm32Flasher::Verify() - Device not connected."));
    EXPECT_TRUE(progress.IsFailed());
    EXPECT_TRUE(verifyProgress.IsFailed());
}

// An opened file without bytes counts as a complete image: both operations finish at once, and not
// even an erase goes out.
TEST_F(ProgramTest, EmptyImageWritesAndReadsNothing)
{
    ConnectAs(0x435);
    LoadImage({});
    peer.Start({});
    EXPECT_TRUE(flasher.Program(image, progress));
    ProgrammingProgress verifyProgress;
    EXPECT_TRUE(flasher.Verify(image, verifyProgress));
    ExpectScriptSent();
    EXPECT_TRUE(progress.IsFinished());
    EXPECT_TRUE(verifyProgress.IsFinished());
    EXPECT_TRUE(trace.Contains("Stm32Flasher::Program() - Programming complete."));
    EXPECT_TRUE(trace.Contains("Stm32Flasher::Verify() - Program verification complete."));
}

// Nothing loaded is not an image that matches: verification fails without a word on the line.
TEST_F(ProgramTest, VerifyWithoutALoadedImageFails)
{
    ConnectAs(0x435);
    peer.Start({});
    // The image was not opened, which has to be told apart from the opened but empty file of the
    // test above.
    EXPECT_FALSE(flasher.Verify(image, progress));
    ExpectScriptSent();
    EXPECT_TRUE(progress.IsFailed());
    EXPECT_FALSE(progress.IsFinished());
    EXPECT_TRUE(trace.Contains("Stm32Flasher::Verify() - Failed to read the program image, reason: Filenot open."));
}

// The last block is read at its true length of 5 bytes. It is not rounded up to whole words as a
// write is, so padding after the image does not take part in the comparison.
TEST_F(ProgramTest, VerifyReadsBackEachBlockAndComparesOnlyTheImageBytes)
{
    ConnectAs(0x435);
    const Bytes bytes = Pattern(261);
    LoadImage(bytes);
    Script script = ReadScript(0x08000000, Slice(bytes, 0, 256));
    Append(script, ReadScript(0x08000100, Slice(bytes, 256, 5)));
    // Step 5 is the length step of the second read: 5 - 1 = 0x04 and its complement 0xFB.
    ASSERT_EQ(ScriptedBootloader::Hex(script[5].expect), "04 FB");
    peer.Start(script);

    EXPECT_TRUE(flasher.Verify(image, progress));
    ExpectScriptSent();
    // 256 of 261 bytes are 98.08 percent, cut to 98.
    EXPECT_EQ(PercentTraces("Verify"), (std::vector<std::string>{"98 %.", "100 %."}));
    EXPECT_TRUE(progress.IsFinished());
    EXPECT_FALSE(progress.IsFailed());
}

// How many passes read a wrong byte, and whether a matching pass follows.
struct VerifyPassCase {
    int failingPasses;
    bool verified;
};

void PrintTo(const VerifyPassCase& c, std::ostream* out) { *out << c.failingPasses << " failing passes"; }

class VerifyPassTest : public ProgramTest, public ::testing::WithParamInterface<VerifyPassCase> {};

TEST_P(VerifyPassTest, ADifferenceRepeatsThePassFromTheStart)
{
    const VerifyPassCase& c = GetParam();
    ConnectAs(0x435);
    const Bytes bytes = Pattern(8);
    LoadImage(bytes);
    Bytes flash = bytes;
    // Flips every bit of one byte in the middle of the block. The image has 2 * 13 + 5 = 0x1F
    // there, so the chip appears to hold 0xE0.
    flash[2] = static_cast<std::uint8_t>(bytes[2] ^ 0xFF);
    Script script;
    for (int pass = 0; pass < c.failingPasses; ++pass) {
        Append(script, ReadScript(0x08000000, flash));
    }
    if (c.verified) {
        // A matching pass is scripted for the case that recovers. After three failing passes there
        // must be no fourth.
        Append(script, ReadScript(0x08000000, bytes));
    }
    peer.Start(script);

    EXPECT_EQ(flasher.Verify(image, progress), c.verified);
    ExpectScriptSent();
    char mismatch[128];
    std::snprintf(mismatch, sizeof mismatch,
                  "Stm32Flasher::BuffersMatch() at offset: 2, 0x%02X does not match expected: 0x%02X.", flash[2],
                  bytes[2]);
    EXPECT_EQ(CountTraces(mismatch), static_cast<std::size_t>(c.failingPasses));
    EXPECT_EQ(CountTraces("Stm32Flasher::Verify() - Failed to verify block 0 at address: 0x08000000."),
              static_cast<std::size_t>(c.failingPasses));
    // The failed mark from an earlier pass stays set even when a later pass matches. Callers
    // therefore have to take the outcome from the return value or IsFinished, not from IsFailed
    // alone.
    EXPECT_TRUE(progress.IsFailed());
    EXPECT_EQ(progress.IsFinished(), c.verified);
    // Where and why, kept when a later pass matched.
    char failure[128];
    std::snprintf(failure, sizeof failure, "comparing at address 0x08000002: read 0x%02X where the image has 0x%02X",
        flash[2], bytes[2]);
    EXPECT_EQ(flasher.LastFailure().Text(), failure);
}

INSTANTIATE_TEST_SUITE_P(Passes, VerifyPassTest,
                         ::testing::Values(VerifyPassCase{1, true}, VerifyPassCase{3, false}));

TEST_F(ProgramTest, AStopRequestEndsProgrammingOnceTheBlockOnTheWireIsDone)
{
    ConnectAs(0x435);
    const Bytes bytes = Pattern(600);
    LoadImage(bytes);
    Script script = ExtendedEraseScript(0, 1);
    Script first = WriteScript(0x08000000, Slice(bytes, 0, 256));
    // The stop request comes while the block's ACK is awaited.
    std::atomic<bool> stop{false};
    first[2].heard = [&stop] { stop = true; };
    // Holds back the ACK, so the request is in place before the flasher can go on to the next
    // block.
    first[2].delayMs = 100;
    Append(script, first);
    peer.Start(script);
    // The flasher is given the address of the flag, so the flag has to outlive the calls that look
    // at it. It stays set, which is what stops Verify further down.
    flasher.SetStopFlag(&stop);
    EXPECT_FALSE(flasher.Program(image, progress));
    ExpectScriptSent();
    EXPECT_TRUE(progress.IsFailed());
    // Names the block that was not begun, at 0x08000000 + 256, and not the one that was completed.
    EXPECT_EQ(flasher.LastFailure().Text(), "writing at address 0x08000100: interrupted");

    // Verify stops before its first read.
    ProgrammingProgress verifyProgress;
    peer.Start({});
    EXPECT_FALSE(flasher.Verify(image, verifyProgress));
    ExpectScriptSent();
    EXPECT_TRUE(verifyProgress.IsFailed());
    EXPECT_EQ(flasher.LastFailure().Text(), "reading back at address 0x08000000: interrupted");
}

TEST_F(ProgramTest, ALineThatGoesAwayIsNamedAsTheCause)
{
    ConnectAs(0x435);
    const Bytes bytes = Pattern(300);
    LoadImage(bytes);
    Script script = ExtendedEraseScript(0, 1);
    Append(script, WriteScript(0x08000000, Slice(bytes, 0, 256)));
    // The reader goes away as the second block's command arrives.
    script.push_back({Command(0x31), {}, 0, [this] { pty.Close(); }});
    peer.Start(script);
    EXPECT_FALSE(flasher.Program(image, progress));
    // The cause has to be the lost line, not a missing answer, although no ACK arrives in either
    // case.
    EXPECT_EQ(flasher.LastFailure().Text(), "writing at address 0x08000100: the line to the reader was lost");
}

TEST_F(ProgramTest, RestartStartsTheProgramAtTheFlashStart)
{
    ConnectAs(0x435);
    // This is a Go to 0x08000000, with the checksum 0x08 ^ 0x00 ^ 0x00 ^ 0x00 = 0x08.
    peer.Start({{{0x21, 0xDE}, {kAck}}, {{0x08, 0x00, 0x00, 0x00, 0x08}, {kAck}}});
    EXPECT_TRUE(flasher.RestartDevice());
    ExpectScriptSent();
    EXPECT_TRUE(trace.Contains("Stm32Flasher::RestartDevice() - Starting execution at address 0x08000000."));
}

// A chip, the RAM address its stub is loaded to, the stub itself and the trace that tells which
// way of resetting was chosen.
struct ResetCase {
    std::uint16_t productId;
    std::uint32_t ramStart;
    Bytes stub;
    const char* trace;
};

void PrintTo(const ResetCase& c, std::ostream* out) { *out << "chip 0x" << std::hex << c.productId; }

class ResetTest : public ProgramTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ResetTest, ResetRunsTheChipsStubFromRam)
{
    const ResetCase& c = GetParam();
    ConnectAs(c.productId);
    // Stack pointer 0x20002000 and the Thumb entry after the two words, both
    // least significant byte first, then the stub.
    const std::uint32_t entry = c.ramStart + 9;
    Bytes code{0x00, 0x20, 0x00, 0x20, static_cast<std::uint8_t>(entry), static_cast<std::uint8_t>(entry >> 8),
               static_cast<std::uint8_t>(entry >> 16), static_cast<std::uint8_t>(entry >> 24)};
    code.insert(code.end(), c.stub.begin(), c.stub.end());
    // Stack pointer, entry and stub go out in one write. Their length is a multiple of four in
    // each case, so no padding is added.
    Script script = WriteScript(c.ramStart, code);
    script.push_back({Command(0x21), {kAck}});
    // Go gets the address of the two words, not the entry: the bootloader loads the stack pointer
    // from the first word and jumps to the address in the second.
    script.push_back({AddressBytes(c.ramStart), {kAck}});
    peer.Start(script);

    EXPECT_EQ(flasher.ResetDevice(), Stm32NoError);
    ExpectScriptSent();
    EXPECT_TRUE(trace.Contains(c.trace));
}

// The stubs are compared byte for byte with what the flasher writes, so a change to its code has
// to be repeated here.
const Bytes kResetStub = {0x01, 0x49, 0x02, 0x4A, 0x0A, 0x60, 0xFE, 0xE7,
                          0x0C, 0xED, 0x00, 0xE0, 0x04, 0x00, 0xFA, 0x05};
const Bytes kOblStub = {0x01, 0x49, 0x02, 0x4A, 0x0A, 0x60, 0xFE, 0xE7,
                        0x10, 0x20, 0x02, 0x40, 0x00, 0x20, 0x00, 0x00};
// At 56 bytes, 64 with the two leading words, this stub still fits in a single write of at most
// 256 bytes.
const Bytes kPemptyStub = {0x08, 0x48, 0x00, 0x68, 0x01, 0x30, 0x41, 0x1E, 0x88, 0x41, 0x07, 0x49, 0x07, 0x4A,
                           0x0B, 0x68, 0x13, 0x40, 0x5C, 0x1E, 0xA3, 0x41, 0x98, 0x42, 0x00, 0xD1, 0x0A, 0x60,
                           0x04, 0x48, 0x05, 0x49, 0x01, 0x60, 0xFE, 0xE7, 0x00, 0x00, 0x00, 0x08, 0x10, 0x20,
                           0x02, 0x40, 0x00, 0x00, 0x02, 0x00, 0x0C, 0xED, 0x00, 0xE0, 0x04, 0x00, 0xFA, 0x05};

// One chip for each way of resetting. 0x442 also has its own load address, so its entry is
// 0x20001809 and a fixed address would fail here.
INSTANTIATE_TEST_SUITE_P(
    Stubs, ResetTest,
    ::testing::Values(ResetCase{0x435, 0x20003100, kResetStub, "Stm32Flasher::ResetDevice() - Resetting Device."},
                      ResetCase{0x442, 0x20001800, kOblStub, "Stm32Flasher::ResetDevice() - Setting OBL Launch bit."},
                      ResetCase{0x462, 0x20003100, kPemptyStub,
                                " Stm32Flasher::::ResetDevice() - Clearing the PEMPTY bit to reset the device "
                                "(see RM0394)."}));

}  // namespace
}  // namespace corvane::testing
