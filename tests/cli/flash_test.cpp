// corvane flash and verify against the simulated bootloader.
#include <signal.h>

#include <future>
#include <thread>

#include "flasher/stm32_flasher.h"
#include "serial/serial_port.h"
#include "tests/cli/cli_fixture.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

using Clock = std::chrono::steady_clock;

// What the tool says when it leaves the reader in its bootloader.
std::string Recovery(const std::string& image)
{
    // The tests compare stderr as a whole with this text, so its wording, line break, indent and
    // closing newline must match the tool's output exactly.
    return "The reader stays in its bootloader. To finish the update, run:\n  corvane flash " + image
        + " --in-bootloader\n";
}

std::size_t Occurrences(const std::vector<std::uint8_t>& heard, const std::vector<std::uint8_t>& pattern)
{
    std::size_t count = 0;
    // The search resumes one byte after the start of each match, not after its end, so overlapping
    // matches count too. For example, the pattern {1, 1} occurs twice in {1, 1, 1}.
    for (auto at = heard.begin(); (at = std::search(at, heard.end(), pattern.begin(), pattern.end())) != heard.end();
         ++at) {
        ++count;
    }
    return count;
}

// Go with the flash start 0x08000000 and its XOR.
bool GoSent(const ReaderSimulator& simulator)
{
    // 0xDE is the complement of the command byte 0x21. The last byte is the XOR of the four
    // address bytes: 0x08 ^ 0x00 ^ 0x00 ^ 0x00 = 0x08.
    return Occurrences(simulator.ReceivedBytes(), {0x21, 0xDE, 0x08, 0x00, 0x00, 0x00, 0x08}) != 0;
}

// Write Memory commands with a flash address.
std::size_t WriteCommands(const ReaderSimulator& simulator)
{
    // Only the upper half of the address is in the pattern, so a write anywhere from 0x08000000 to
    // 0x0800FFFF counts. A block that is sent again counts again.
    return Occurrences(simulator.ReceivedBytes(), {0x31, 0xCE, 0x08, 0x00});
}

TEST_F(FlashTest, FlashShowsTheDeviceProgressesAndEndsVerified)
{
    StartReader();
    const std::string image = WriteImage(700);
    const ProcessResult result = Corvane({"flash", image});
    ASSERT_EQ(result.exitCode, 0) << result.err << result.out;
    EXPECT_NE(result.out.find("Device ID: 0x0435 ("), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Bootloader Version: 3.1\n"), std::string::npos);
    EXPECT_NE(result.out.find("Flash: Start address: 0x08000000\n"), std::string::npos);
    EXPECT_EQ(result.err, "Programming: 100%\nVerifying: 100%\n"); // progress: a line per phase off a terminal
    char crc[64];
    std::snprintf(crc, sizeof crc, "(Firmware CRC: 0x%08X)", simulator->FirmwareCrc());
    EXPECT_NE(result.out.find(crc), std::string::npos) << result.out;
    // 0x1234 is the CRC of the firmware the simulated reader runs before an update, so this shows
    // that the new image replaced it.
    EXPECT_NE(simulator->FirmwareCrc(), 0x1234u);

    // The same image verifies; another one does not, and the reader runs the
    // firmware it ran before. Byte 700 of the longer image is 700 * 13 mod 256.
    const ProcessResult same = Corvane({"verify", image});
    EXPECT_EQ(same.exitCode, 0);
    EXPECT_EQ(same.err, "Verifying: 100%\n"); // nothing is programmed
    // The 701-byte image differs from the flashed one only in its extra last byte, at offset 700 =
    // 0x2BC. The flash there is still erased and reads 0xFF, while the image holds 9100 - 35 * 256
    // = 140 = 0x8C.
    const ProcessResult other = Corvane({"-q", "verify", WriteImage(701)});
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_EQ(other.err,
        "corvane: Failed to verify binary image on Corvane LX: comparing at address 0x080002BC: read 0xFF where the "
        "image has 0x8C.\nThe reader runs its firmware again.\n");
    // Without --in-bootloader, a failed verify still hands the reader back to its firmware,
    // because verify changed nothing in the flash.
    EXPECT_FALSE(simulator->InBootloader());
}

TEST_F(FlashTest, RefusalsComeBeforeAnythingIsErased)
{
    StartReader();
    // Four bytes more than the 262144 bytes of flash, so the image is only just too large.
    ProcessResult result = Corvane({"flash", WriteImage(262148)});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
        "corvane: Program (size: 262148) will not fit in device flash (size: 262144).\n"
        "The reader runs its firmware again.\n");
    // Nothing was erased: the reader runs its old firmware again.
    EXPECT_NE(Corvane({"config", "get"}).out.find("Firmware CRC: 0x00001234\n"), std::string::npos);

    result = Corvane({"flash", portMap.Directory() + "/missing.bin"});
    EXPECT_EQ(result.exitCode, 1);
    // Stderr is compared whole, and it has no line about the firmware running again, unlike the
    // refusal for size above.
    EXPECT_EQ(result.err,
        "corvane: Unable to file file: " + portMap.Directory() + "/missing.bin, reason: No such file or directory.\n");
}

TEST_F(FlashTest, ASilentBootloaderFailsToConnect)
{
    ReaderSimulatorOptions options;
    // The silence has to outlast the tool's attempts to connect, or the run would not end in the
    // error expected below.
    options.bootloader.faults.silentStarts = 100;
    StartReader(options);
    const std::string image = WriteImage(64);
    const ProcessResult result = Corvane({"flash", image});
    EXPECT_EQ(result.exitCode, 1);
    // The recovery text starts with "If" here, unlike Recovery(): with no answer from the
    // bootloader, the tool can't tell which state the reader is in.
    EXPECT_EQ(result.err,
        "corvane: Failed to connect to Corvane LX: no answer from the bootloader.\n"
        "If the reader stays in its bootloader, run:\n  corvane flash "
            + image + " --in-bootloader\n");
}

TEST_F(FlashTest, AnEmptyImageIsRefusedBeforeTheReaderIsTouched)
{
    StartReader();
    const std::string image = WriteImage(0);
    for (const char* command : {"flash", "verify"}) {
        const ProcessResult result = Corvane({command, image});
        EXPECT_EQ(result.exitCode, 1) << command;
        EXPECT_EQ(result.err, "corvane: The image " + image + " is empty: nothing to program.\n") << command;
    }
    // Checked after both commands, so neither flash nor verify may have sent a single byte.
    EXPECT_TRUE(simulator->ReceivedBytes().empty());
}

// Runs against a reader whose bootloader runs already, as after a failed
// update: no hand-over, and the outcome decides whether Go goes out.
struct BootloaderRunCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and hold only
    // letters, digits and underscores.
    const char* name;
    // A plain function pointer, so the lambdas in the table can't capture anything.
    void (*fault)(BootloaderFaults&);
    const char* command;
    int exitCode;
    // What stderr holds, before the recovery lines when the image is not started.
    const char* err;
    bool started;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it, a failure would show the case as raw bytes.
void PrintTo(const BootloaderRunCase& c, std::ostream* out)
{
    *out << c.name;
}

class BootloaderRunTest : public FlashTest, public ::testing::WithParamInterface<BootloaderRunCase> { };

// Two blocks of i * 13: the read-back of the first block is corrupted in its
// middle, at byte 128 (0x80, read as 0x7F).
TEST_P(BootloaderRunTest, NamesWhereAndWhyAndStartsOnlyAVerifiedImage)
{
    const BootloaderRunCase& c = GetParam();
    ReaderSimulatorOptions options;
    options.startInBootloader = true;
    // The faults must be set before StartReader, which takes the options.
    c.fault(options.bootloader.faults);
    StartReader(options);
    // 512 bytes make two blocks of 256. Byte 128 is 128 * 13 = 1664 = 6 * 256 + 128, hence the
    // 0x80 in the expected errors.
    const std::string image = WriteImage(512);
    const ProcessResult result = Corvane({"--quiet", c.command, image, "--in-bootloader"});
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_NE(result.out.find("Connecting to the reader's bootloader at 57600 8E1 ...\n"), std::string::npos);
    EXPECT_EQ(GoSent(*simulator), c.started);
    if (c.started) {
        EXPECT_EQ(result.err, c.err);
        char verified[96];
        std::snprintf(verified, sizeof verified, "Verified. The reader runs its firmware again (Firmware CRC: 0x%08X).",
            simulator->FirmwareCrc());
        EXPECT_NE(result.out.find(verified), std::string::npos) << result.out;
        EXPECT_FALSE(simulator->InBootloader());
    } else {
        EXPECT_TRUE(simulator->InBootloader());
        // A failure to connect gets the conditional wording, even when the bootloader did answer,
        // as with the unknown product id. Later failures get the definite one.
        const std::string recovery = std::string(c.err).find("Failed to connect") != std::string::npos
            ? "If the reader stays in its bootloader, run:\n  corvane flash " + image + " --in-bootloader\n"
            : Recovery(image);
        EXPECT_EQ(result.err, c.err + recovery);
    }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, BootloaderRunTest,
    ::testing::Values(
        BootloaderRunCase{"every_verify_pass_fails", [](BootloaderFaults& f) { f.corruptEveryRead = true; }, "flash", 1,
            "corvane: Failed to verify binary image on Corvane LX: comparing at address 0x08000080: read 0x7F where "
            "the image has 0x80.\n",
            false},
        BootloaderRunCase{"one_verify_pass_fails", [](BootloaderFaults& f) { f.corruptRead = 1; }, "flash", 0,
            "corvane: warning: a verification pass failed (comparing at address 0x08000080: read 0x7F where the image "
            "has 0x80); a later pass matched the whole image.\n",
            true},
        BootloaderRunCase{"nacked_block",
            [](BootloaderFaults& f) {
                // The expected error names the flash start, so the first block is the one refused.
                // The refusal is repeated so that the run fails instead of recovering.
                f.nackWrite = 1;
                f.nackWriteRepeat = 3;
            },
            "flash", 1,
            "corvane: Failed to update binary image on Corvane LX: writing at address 0x08000000: the bootloader "
            "refused (NACK).\n",
            false},
        BootloaderRunCase{"unknown_product_id", [](BootloaderFaults& f) { f.reportedProductId = 0x400; }, "flash", 1,
            "corvane: Failed to connect to Corvane LX: unknown product id 0x400 (not a chip of the device table).\n",
            false},
        BootloaderRunCase{"verify_of_an_erased_flash", [](BootloaderFaults&) {}, "verify", 1,
            "corvane: Failed to verify binary image on Corvane LX: comparing at address 0x08000000: read 0xFF where "
            "the image has 0x00.\n",
            false}),
    [](const ::testing::TestParamInfo<BootloaderRunCase>& info) { return std::string(info.param.name); });

TEST_F(FlashTest, AnInterruptStopsAfterTheBlockOnTheWireAndTheWayBackFinishes)
{
    ReaderSimulatorOptions options;
    options.startInBootloader = true;
    StartReader(options);
    const std::string image = WriteImage(2048); // eight blocks
    std::thread interrupter;
    // RunProcess returns only once the tool has ended, so the signal has to come from a second
    // thread, started as soon as the pid is known.
    const ProcessResult stopped
        = RunProcess({CORVANE_CLI_PATH, "-q", "flash", image, "--in-bootloader"}, kTimeoutMs, [&](int pid) {
              interrupter = std::thread([this, pid] {
                  // The deadline keeps the thread from waiting forever if the writes never come.
                  // SIGINT is sent then as well, so the join below can finish.
                  const auto deadline = Clock::now() + std::chrono::seconds(10);
                  // A second write command means the first block is done, so the interrupt can't
                  // land before anything is written.
                  while (WriteCommands(*simulator) < 2 && Clock::now() < deadline) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(2));
                  }
                  kill(pid, SIGINT);
              });
          });
    // Joined before the first ASSERT, which may leave the test early: destroying a joinable
    // std::thread ends the whole program.
    interrupter.join();
    // 130 is 128 + SIGINT (2), the shell's convention for a process ended by that signal.
    EXPECT_EQ(stopped.exitCode, 130) << stopped.err;
    // "corvane: Interrupted (writing at address 0x0800XXXX).", then the way back.
    const std::string lead = "corvane: Interrupted (writing at address 0x";
    const std::string tail = ").\n" + Recovery(image);
    // The exact size leaves eight characters for the address and keeps the substr calls below
    // within the string.
    ASSERT_EQ(stopped.err.size(), lead.size() + 8 + tail.size()) << stopped.err;
    EXPECT_EQ(stopped.err.substr(0, lead.size()), lead);
    EXPECT_EQ(stopped.err.substr(lead.size() + 8), tail);

    // It stopped at a block's end: what went before is written, nothing after.
    const std::string address = stopped.err.substr(lead.size(), 8);
    // std::stoul throws if it finds no digits and stops quietly at the first character that isn't
    // one, so the digits are checked first.
    ASSERT_EQ(address.find_first_not_of("0123456789ABCDEF"), std::string::npos) << address;
    const auto stoppedAt = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
    ASSERT_GT(stoppedAt, 0x08000000u);
    // The image ends at 0x08000000 + 2048 = 0x08000800. Stopping below that proves the run was cut
    // short and keeps 2048 - written from wrapping around.
    ASSERT_LT(stoppedAt, 0x08000800u);
    EXPECT_EQ(stoppedAt % 256, 0u);
    const std::size_t written = stoppedAt - 0x08000000u;
    std::vector<std::uint8_t> expected = FirmwareBytes(2048);
    expected.resize(written);
    // If it stopped at 0x08000200, say, written is 512: those bytes must match the image, and the
    // other 1536 must still read as erased, 0xFF.
    EXPECT_EQ(simulator->ReadMemory(0x08000000, written), expected);
    EXPECT_EQ(simulator->ReadMemory(stoppedAt, 2048 - written), std::vector<std::uint8_t>(2048 - written, 0xFF));
    EXPECT_TRUE(simulator->InBootloader());
    EXPECT_FALSE(GoSent(*simulator));

    // The way back, as printed, ends with the image running.
    const ProcessResult finished = Corvane({"flash", image, "--in-bootloader"});
    EXPECT_EQ(finished.exitCode, 0) << finished.err;
    EXPECT_FALSE(simulator->InBootloader());
    const std::vector<std::uint8_t> bytes = FirmwareBytes(2048);
    // The expected CRC is computed from the image bytes, not taken from the tool's output, so it
    // shows that the second run completed the whole image.
    EXPECT_EQ(simulator->FirmwareCrc(), Stm32Flasher::ComputeCrc(0xFFFFFFFF, bytes.data(), 2048));
}

} // namespace
