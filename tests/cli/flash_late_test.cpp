// corvane flash against a bootloader whose replies come late, one whose
// replies stop for a while in the middle of a command, and a chip whose
// read-out protection is on.
#include "tests/cli/cli_fixture.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

constexpr std::uint32_t kFlash = 0x08000000;

// A reader whose bootloader runs already and paces its line, its chip
// offering the checksum command.
ReaderSimulatorOptions InBootloader()
{
    ReaderSimulatorOptions options;
    options.pace = true;
    options.startInBootloader = true;
    options.bootloader.checksumCommand = true;
    return options;
}

// The recovery command the tool printed on the line after the lead.
std::string PrintedCommand(const std::string& err, const std::string& lead)
{
    const std::size_t at = err.find(lead + "\n  corvane ");
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t start = at + lead.size() + 3;
    return err.substr(start, err.find('\n', start) - start);
}

// The words of a printed command, the program's name left out (no quoting
// needed for the paths the fixture makes).
std::vector<std::string> Arguments(const std::string& command)
{
    std::vector<std::string> words;
    std::size_t start = command.find(' ') + 1;
    while (start != 0 && start < command.size()) {
        const std::size_t end = command.find(' ', start);
        words.push_back(command.substr(start, end - start));
        start = end == std::string::npos ? 0 : end + 1;
    }
    return words;
}

struct LateRunCase {
    const char* name;
    std::vector<std::string> extra;
};

class FlashLateTest : public FlashTest, public ::testing::WithParamInterface<LateRunCase> { };

// One reply in ten 200 ms late: the update ends verified, paced and fast.
// (bench/late_replies.sh runs the same with a 64 KiB image.)
TEST_P(FlashLateTest, OneReplyInTenLateStillEndsVerified)
{
    ReaderSimulatorOptions options = InBootloader();
    options.bootloader.faults.lateReplyMs = 200;
    options.bootloader.faults.lateShare = 10;
    StartReader(options);
    const std::string image = WriteImage(4096);
    std::vector<std::string> arguments
        = {"flash", image, "--in-bootloader", "--boot-baud", "115200", "--verify", "checksum"};
    arguments.insert(arguments.end(), GetParam().extra.begin(), GetParam().extra.end());
    const ProcessResult result = Corvane(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
    EXPECT_EQ(simulator->ReadMemory(kFlash, 4096), FirmwareBytes(4096));
}

INSTANTIATE_TEST_SUITE_P(Modes, FlashLateTest,
    ::testing::Values(LateRunCase{"paced", {}}, LateRunCase{"fast", {"--fast"}}),
    [](const ::testing::TestParamInfo<LateRunCase>& info) { return std::string(info.param.name); });

// The Extended Erase's ACK is held back 5 s, and every reply behind it: the
// tool gives up in the middle of that command, saying the bootloader has
// fallen silent and what helps. Once the line carries replies again, the
// command it printed reaches the bootloader and finishes the update.
TEST_F(FlashTest, AfterAFailureInTheMiddleOfACommandThePrintedRecoveryReachesTheBootloader)
{
    ReaderSimulatorOptions options = InBootloader();
    options.bootloader.faults.lateReplyMs = 5000;
    options.bootloader.faults.lateShare = 1;
    options.bootloader.faults.lateFrom = 5; // after the start byte's ACK, Get ID, Get Version and Get
    options.bootloader.faults.lateCount = 1;
    StartReader(options);
    const std::string image = WriteImage(1024);
    const ProcessResult failed = Corvane({"flash", image, "--in-bootloader", "--fast"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.err.find("erasing from address 0x08000000: the bootloader has fallen silent and does not come "
                              "back in step.\n"),
        std::string::npos)
        << failed.err;
    const std::string lead = "The bootloader no longer answers. Power the reader off and on; the update then "
                             "starts with:";
    const std::string recovery = PrintedCommand(failed.err, lead);
    EXPECT_EQ(recovery, "corvane flash " + image + " --in-bootloader --fast") << failed.err;

    ASSERT_TRUE(WaitFor([&] { return !simulator->RepliesPending(); }, kTimeoutMs));
    const ProcessResult recovered = Corvane(Arguments(recovery));
    EXPECT_EQ(recovered.exitCode, 0) << recovered.err << recovered.out;
    EXPECT_EQ(simulator->ReadMemory(kFlash, 1024), FirmwareBytes(1024));
}

TEST_F(FlashTest, ReadoutProtectionIsNamedAndUnprotectLiftsIt)
{
    ReaderSimulatorOptions options = InBootloader();
    options.bootloader.readProtected = true;
    StartReader(options);
    const std::string image = WriteImage(512);
    ProcessResult result = Corvane({"flash", image, "--in-bootloader", "--fast", "-q"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
        "corvane: Failed to update binary image on Corvane LX: erasing from address 0x08000000: the chip's read-out "
        "protection is on; lifting it erases the whole flash.\n"
        "To lift it (the whole flash is erased), run:\n"
        "  corvane unprotect --yes --in-bootloader --fast\n"
        "then, to write the image:\n"
        "  corvane flash "
            + image + " --in-bootloader --fast\n");

    // Without --yes it only says what it would do, before the port is opened.
    simulator->ClearReceivedBytes();
    result = Corvane({"unprotect", "--in-bootloader"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("erases the whole flash"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("--yes"), std::string::npos) << result.err;
    EXPECT_TRUE(simulator->ReceivedBytes().empty());
    EXPECT_TRUE(simulator->IsReadoutProtected());

    result = Corvane({"unprotect", "--yes", "--in-bootloader", "--fast"});
    EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
    EXPECT_NE(result.out.find("Read-out protection lifted; the chip's flash is erased and the reader has no "
                              "firmware.\n"),
        std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("  corvane flash IMAGE --in-bootloader --fast\n"), std::string::npos) << result.out;
    EXPECT_FALSE(simulator->IsReadoutProtected());

    result = Corvane({"flash", image, "--in-bootloader", "--fast"});
    EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
    EXPECT_EQ(simulator->ReadMemory(kFlash, 512), FirmwareBytes(512));
}

} // namespace
