// corvane flash and verify with the image checked against the chip before
// anything is erased, the ways of verifying, and the fast update at another
// bootloader speed, against the simulated reader.
#include <chrono>
#include <string>
#include <vector>

#include "flasher/stm32_flasher.h"
#include "tests/cli/cli_fixture.h"
#include "tests/common/image_files.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

using Clock = std::chrono::steady_clock;

// Each bootloader command goes out as its code followed by the complement of that code, so 0x44 is
// followed by 0x44 ^ 0xFF = 0xBB. Looking for the pair rather than the code alone makes a chance
// match in other traffic less likely.
const std::vector<std::uint8_t> kExtendedErase = {0x44, 0xBB};
const std::vector<std::uint8_t> kChecksumCommand = {0xA1, 0x5E};
const std::vector<std::uint8_t> kReadCommand = {0x11, 0xEE};
const std::vector<std::uint8_t> kSwitchToBootloader = {0x10, 0x04, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00};

// Finds the bytes as one unbroken run anywhere in what the simulator has received so far, data
// blocks included. A pattern that a test expects to be absent must therefore not occur in its
// image either.
bool Heard(const ReaderSimulator& simulator, const std::vector<std::uint8_t>& bytes)
{
    // The local copy keeps both iterators on one snapshot of the traffic.
    const auto heard = simulator.ReceivedBytes();
    return std::search(heard.begin(), heard.end(), bytes.begin(), bytes.end()) != heard.end();
}

// 512 bytes of i * 13 with no vector table: its first words are 0x271A0D00
// and 0x5B4E4134.
std::string WriteUnsuitableImage(const std::string& directory)
{
    ImageBytes bytes(512);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The cast keeps the low byte, so the values wrap from i = 20 on (260 becomes 4). Bytes 0
        // to 3 are 00 0D 1A 27, which read as a little-endian word give 0x271A0D00.
        bytes[i] = static_cast<std::uint8_t>(i * 13);
    }
    const std::string path = directory + "/unsuitable.bin";
    WriteFileBytes(path, bytes);
    return path;
}

// The text depends on the image: 512 bytes from 0x08000000 end at 0x080001FF, and the two words
// come from its first eight bytes. It has no final full stop because the refusal and the warning
// each continue the sentence.
const std::string kUnsuitable
    = "The image's vector table does not suit the STM32L43xxx/44xxx: initial stack pointer 0x271A0D00 is not in "
      "the chip's RAM (above 0x20000000, up to 0x2000C000); reset handler 0x5B4E4134 is even (not Thumb code) and "
      "not in the image in the chip's flash (0x08000000 to 0x080001FF)";

struct PreFlightCase {
    const char* name;
    bool inBootloader; // the reader runs its bootloader already; otherwise its firmware
    std::string after; // what follows the refusal on stderr
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in its
// messages instead of a dump of the struct's bytes.
void PrintTo(const PreFlightCase& c, std::ostream* out)
{
    *out << c.name;
}

class PreFlightTest : public FlashTest, public ::testing::WithParamInterface<PreFlightCase> { };

// Refused after the hand-over, before any erase; --force writes it.
TEST_P(PreFlightTest, AnImageThatWouldNotStartIsRefusedUnlessForced)
{
    // The reader is started here and not in a SetUp, since its starting state is part of the case.
    const PreFlightCase& c = GetParam();
    ReaderSimulatorOptions options;
    options.startInBootloader = c.inBootloader;
    StartReader(options);
    const std::string image = WriteUnsuitableImage(portMap.Directory());
    std::vector<std::string> arguments = {"-q", "flash", image, "--fast"}; // the messages alone on stderr
    if (c.inBootloader) {
        arguments.push_back("--in-bootloader");
    }
    ProcessResult result = Corvane(arguments);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    // The whole of stderr is compared, so a stray progress line would fail the test; that is why
    // the run is given -q.
    EXPECT_EQ(
        result.err, "corvane: " + kUnsuitable + ". Nothing was written (--force writes it all the same).\n" + c.after);
    // The device ID on stdout shows that the chip had been identified by the time the image was
    // refused.
    EXPECT_NE(result.out.find("Device ID: 0x0435 ("), std::string::npos) << result.out;
    EXPECT_FALSE(Heard(*simulator, kExtendedErase));
    // A refused run puts the reader back in the state it was found in: firmware running again, or
    // still in the bootloader.
    EXPECT_EQ(simulator->InBootloader(), c.inBootloader);
    EXPECT_EQ(simulator->FirmwareCrc(), 0x1234u);

    // The second run uses the same reader with only --force added, so it also shows that the
    // refusal left the reader usable.
    arguments.push_back("--force");
    result = Corvane(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "corvane: warning: " + kUnsuitable + ". Writing it all the same (--force).\n");
    EXPECT_EQ(simulator->ReadMemory(0x08000000, 8), (ImageBytes{0x00, 0x0D, 0x1A, 0x27, 0x34, 0x41, 0x4E, 0x5B}));
    // This holds for both cases: after a completed write the reader leaves the bootloader even if
    // it started there.
    EXPECT_FALSE(simulator->InBootloader());
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Readers, PreFlightTest,
    ::testing::Values(PreFlightCase{"running_its_firmware", false, "The reader runs its firmware again.\n"},
        PreFlightCase{"in_its_bootloader", true,
            "The reader stays in its bootloader. To write another image, run:\n  corvane flash IMAGE "
            "--in-bootloader --fast\n"}),
    [](const ::testing::TestParamInfo<PreFlightCase>& info) { return std::string(info.param.name); });

struct VerifyCase {
    const char* name;
    bool checksumOffered;
    // A case with a refusal must set this, because the expected recovery command is built by
    // appending it to a string.
    const char* method; // --verify, nullptr for the default
    bool checksumSent;
    bool readSent;
    const char* refusal; // for a refused run, its stderr before the way back
};

void PrintTo(const VerifyCase& c, std::ostream* out)
{
    *out << c.name;
}

class VerifyChoiceTest : public FlashTest, public ::testing::WithParamInterface<VerifyCase> { };

TEST_P(VerifyChoiceTest, ByChecksumWhereOfferedByReadingBackElsewhere)
{
    const VerifyCase& c = GetParam();
    ReaderSimulatorOptions options;
    options.startInBootloader = true;
    options.bootloader.checksumCommand = c.checksumOffered;
    StartReader(options);
    const std::string image = WriteImage(700);
    std::vector<std::string> arguments = {"flash", image, "--in-bootloader", "--fast"};
    if (c.method != nullptr) {
        arguments.insert(arguments.end(), {"--verify", c.method});
    }
    const ProcessResult result = Corvane(arguments);
    // Both checks apply to refused runs too: with checksum asked for but not offered, neither
    // command may be sent.
    EXPECT_EQ(Heard(*simulator, kChecksumCommand), c.checksumSent);
    EXPECT_EQ(Heard(*simulator, kReadCommand), c.readSent);
    if (c.refusal == nullptr) {
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.err.find("Verifying: 100%\n"), std::string::npos) << result.err;
        const std::vector<std::uint8_t> bytes = FirmwareBytes(700);
        // Only the image's own 700 bytes are compared; whatever pads the last write is left out.
        EXPECT_EQ(simulator->ReadMemory(0x08000000, 700), bytes);
        EXPECT_FALSE(simulator->InBootloader());
    } else {
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err,
            std::string(c.refusal) + "The reader stays in its bootloader. To go on, run:\n  corvane flash " + image
                + " --verify " + c.method + " --in-bootloader --fast\n");
        // The missing checksum command has to be noticed before the erase, while the old flash
        // contents are still there.
        EXPECT_FALSE(Heard(*simulator, kExtendedErase));
        EXPECT_TRUE(simulator->InBootloader());
    }
}

// Without --verify the checksum is used if offered and reading back if not. An explicit readback
// is kept to even where the checksum is offered, and an explicit checksum does not fall back to
// reading.
INSTANTIATE_TEST_SUITE_P(Methods, VerifyChoiceTest,
    ::testing::Values(VerifyCase{"auto_offered", true, nullptr, true, false, nullptr},
        VerifyCase{"auto_not_offered", false, nullptr, false, true, nullptr},
        VerifyCase{"checksum_offered", true, "checksum", true, false, nullptr},
        VerifyCase{"readback_offered", true, "readback", false, true, nullptr},
        VerifyCase{"checksum_not_offered", false, "checksum", false, false,
            "corvane: The reader's bootloader does not offer its checksum command: verify with --verify readback or "
            "auto.\n"}),
    [](const ::testing::TestParamInfo<VerifyCase>& info) { return std::string(info.param.name); });

// The flash holds a 700-byte image (padded to 704 with 0xFF); a 701-byte one
// differs in its last word. Both checksums are the STM32 CRC-32 of 704 bytes.
TEST_F(FlashTest, AChecksumThatDiffersFailsTheVerification)
{
    ReaderSimulatorOptions options;
    options.bootloader.checksumCommand = true;
    StartReader(options);
    // This run provides the flash contents for the comparison, so a failure here ends the test.
    ASSERT_EQ(Corvane({"flash", WriteImage(700), "--fast"}).exitCode, 0);
    // Both images fill up to 704 bytes, so the same length is summed on each side and the
    // difference starts at byte 700: padding in the flash, data in the longer file.
    const ProcessResult result = Corvane({"-q", "verify", WriteImage(701, "longer.bin"), "--fast"});
    EXPECT_EQ(result.exitCode, 1);
    // The two CRC values follow from what FirmwareBytes yields; a change to that generator changes
    // both.
    EXPECT_EQ(result.err,
        "corvane: Failed to verify binary image on Corvane LX: comparing checksums from address 0x08000000: the "
        "chip's CRC 0x5501C027 differs from the image's 0xB8F6FB19.\nThe reader runs its firmware again.\n");
    EXPECT_FALSE(simulator->InBootloader());
}

// No 5 s pause: the start byte follows the switch request at once, at the
// bootloader speed asked for, and the update ends well within the pause.
TEST_F(FlashTest, AFastUpdateReachesTheBootloaderAtOnceAtTheChosenSpeed)
{
    StartReader();
    const std::string image = WriteImage(2048);
    const auto start = Clock::now();
    const ProcessResult result = Corvane({"--trace", "flash", image, "--fast", "--boot-baud", "115200"});
    const auto elapsed = Clock::now() - start;
    ASSERT_EQ(result.exitCode, 0) << result.out;
    EXPECT_LT(elapsed, std::chrono::seconds(5));
    // The match must be unbroken, so nothing was sent between the switch request and the start
    // byte 0x7F. It says nothing about time, which the limit on elapsed covers.
    EXPECT_TRUE(Heard(*simulator, {0x10, 0x04, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x7F}));
    EXPECT_NE(result.err.find("Changing baud rate to 115200 and parity to Even"), std::string::npos);
    const std::vector<std::uint8_t> bytes = FirmwareBytes(2048);
    EXPECT_EQ(simulator->FirmwareCrc(), Stm32Flasher::ComputeCrc(0xFFFFFFFF, bytes.data(), 2048));
    EXPECT_FALSE(simulator->InBootloader());
}

// The simulated bootloader, like the chip, learns standard speeds only: at
// 100000 baud it stays silent, and still takes a start byte at 9600 later.
TEST_F(FlashTest, TheBootloaderSpeedIsTheOneAskedFor)
{
    ReaderSimulatorOptions options;
    options.startInBootloader = true;
    StartReader(options);
    const std::string image = WriteImage(600);
    ProcessResult result = Corvane({"flash", image, "--in-bootloader", "--boot-baud", "100000"});
    EXPECT_EQ(result.exitCode, 1);
    // The tool got no answer and cannot tell where the reader is, hence the "If". The command it
    // prints repeats the speed it was given.
    EXPECT_EQ(result.err,
        "corvane: Failed to connect to Corvane LX: no answer from the bootloader.\nIf the reader stays in its "
        "bootloader, run:\n  corvane flash "
            + image + " --in-bootloader --boot-baud 100000\n");
    EXPECT_EQ(result.out,
        "port: " + kPortName + " " + simulator->SlavePath()
            + "\nConnecting to the reader's bootloader at 100000 8E1 ...\n");

    // The simulator is not restarted, so this run meets the bootloader just as the failed attempt
    // left it.
    result = Corvane({"flash", image, "--in-bootloader", "--boot-baud", "9600"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("Connecting to the reader's bootloader at 9600 8E1 ...\n"), std::string::npos);
    EXPECT_FALSE(simulator->InBootloader());
}

// Each is refused before the port is opened: nothing reaches the reader.
TEST_F(FlashTest, BootloaderOptionsOutsideTheirRangeAreUsageErrors)
{
    StartReader();
    const std::string image = WriteImage(64);
    struct Case {
        std::vector<std::string> arguments;
        const char* err; // its first line
    };
    const Case cases[] = {
        {{"flash", image, "--boot-baud", "4800"}, "corvane: --boot-baud: Value 4800 not in range 9600 to 115200\n"},
        {{"verify", image, "--boot-baud", "230400"},
            "corvane: --boot-baud: Value 230400 not in range 9600 to 115200\n"},
        {{"flash", image, "--verify", "crc"}, "corvane: --verify: crc not in {auto,readback,checksum}\n"},
        {{"verify", image, "--force"}, "corvane: The following argument was not expected: --force\n"},
        {{"read", "dump.bin", "--size", "0"}, "corvane: --size: 0 is not a size (0x4000, 16384 or 16K)\n"},
        {{"read", "dump.bin", "--size", "16M"}, "corvane: --size: 16M is not a size (0x4000, 16384 or 16K)\n"},
        {{"read", "dump.bin", "--address", "-1"},
            "corvane: --address: -1 is not an address (0x08000000 or 134217728)\n"},
        {{"read", "dump.elf"}, "corvane: FILE: an ELF file is not written; name it .bin, .hex or .srec\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = Corvane(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.err;
        // The substring includes the newline. If stderr has none, npos + 1 wraps to 0 and the
        // empty result fails the comparison.
        EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1), c.err);
    }
    // Received bytes add up over the loop, so one check at the end covers all the cases.
    EXPECT_TRUE(simulator->ReceivedBytes().empty());
}

} // namespace
