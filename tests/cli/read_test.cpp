// corvane read against the simulated reader: the flash (or a range of the
// chip's memory) into a file, written only once the whole range was read,
// and the reader handed back as it was found.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "flasher/srecord_program_parser.h"
#include "tests/cli/cli_fixture.h"
#include "tests/common/image_files.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

using Clock = std::chrono::steady_clock;

// The chip 0x457: 16 KiB of flash, RAM up to 0x20000800; an STM32L0, whose
// erased flash reads 0x00.
constexpr std::uint16_t kSmallChip = 0x457;
// 0x4000 bytes, so the flash runs from 0x08000000 to 0x08003FFF, the range the tests below expect
// in the messages.
constexpr std::size_t kSmallFlash = 16384;
constexpr std::uint8_t kSmallChipErased = 0x00;

// i * 13 at offset i after a vector table that suits the small chip.
ImageBytes SmallChipImage(std::size_t size)
{
    ImageBytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The cast keeps the low byte: offset 16 gives 208 = 0xD0, and offset 20 gives 260, stored
        // as 0x04.
        bytes[i] = static_cast<std::uint8_t>(i * 13);
    }
    // Two little-endian words: 0x20000800, the end of the RAM, as the initial stack pointer, and
    // 0x08000009 as the reset address, odd because Cortex-M code runs in Thumb state. They replace
    // the first eight bytes, so size must be at least 8.
    const std::uint8_t vectors[] = {0x00, 0x08, 0x00, 0x20, 0x09, 0x00, 0x00, 0x08};
    std::copy(std::begin(vectors), std::end(vectors), bytes.begin());
    return bytes;
}

std::string FileContents(const std::string& path)
{
    // Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty
    // string.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Sorted, because a directory is walked in no particular order. Leftover temporary files would be
// in the list too, which is what the callers look for.
std::vector<std::string> DirectoryEntries(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The reader is filled by the tool's own flash command, so these tests need that command to work.
// The image is kept for comparison with what read brings back. The outputs directory lies apart
// from the port map and the firmware file, so that its listing shows just what read left there; a
// test that uses it creates it first.
class ReadTest : public CliTest {
protected:
    // A reader of the small chip whose flash holds SmallChipImage(size), or
    // is erased for a size of 0.
    void StartProgrammedReader(std::size_t size, ReaderSimulatorOptions options = {})
    {
        options.bootloader.chipId = kSmallChip;
        StartReader(options);
        // An erased reader needs no flashing, and image stays empty.
        if (size == 0) {
            return;
        }
        image = SmallChipImage(size);
        const std::string path = portMap.Directory() + "/firmware.bin";
        WriteFileBytes(path, image);
        const ProcessResult result = Corvane({"flash", path, "--fast"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // Forgets the flash dialogue, so that later checks see only what the command under test
        // sent.
        simulator->ClearReceivedBytes();
    }

    std::string OutputPath(const std::string& name) const { return outputs.string() + "/" + name; }

    ImageBytes image;
    std::filesystem::path outputs = std::filesystem::path(portMap.Directory()) / "outputs";
};

TEST_F(ReadTest, TheWholeFlashByDefaultAndTheReaderRunsItsFirmwareAgain)
{
    StartProgrammedReader(1000);
    std::filesystem::create_directory(outputs);
    const std::string path = OutputPath("flash.bin");
    const ProcessResult result = Corvane({"read", path, "--fast", "--boot-baud", "115200"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // On a successful read to a file, stderr holds the progress line and nothing else; the report,
    // with the port, is on stdout.
    EXPECT_EQ(result.err, "Reading: 100%\n");
    EXPECT_NE(result.out.find("Device ID: 0x0457 ("), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Reading 16384 bytes from 0x08000000 to 0x08003FFF ...\n"), std::string::npos);
    EXPECT_NE(result.out.find("Wrote " + path + " (binary).\nThe reader runs its firmware again.\n"), std::string::npos)
        << result.out;
    ImageBytes expected = image;
    // The 1000 image bytes are followed by 15384 erased ones, as the default range is the whole
    // flash and not just the part that was programmed.
    expected.resize(kSmallFlash, kSmallChipErased);
    const std::string contents = FileContents(path);
    EXPECT_EQ(ImageBytes(contents.begin(), contents.end()), expected);
    EXPECT_FALSE(simulator->InBootloader());
    // No temporary file may stay next to the result.
    EXPECT_EQ(DirectoryEntries(outputs.string()), std::vector<std::string>{"flash.bin"});
}

// Sixteen bytes from 0x08000010 (13 * 16 onwards): one record each, checked
// by hand; a kibibyte as S-record reads back as the image.
TEST_F(ReadTest, RangesInTheTextFormats)
{
    StartProgrammedReader(2048);
    std::filesystem::create_directory(outputs);
    struct Case {
        const char* name;
        std::vector<std::string> range;
        std::string contents;
    };
    // Both cases ask for the same sixteen bytes, as 134217744 is 0x08000010; the file's extension
    // picks the format. The data adds up to 4888, low byte 18. Intel HEX: 10+00+10+00+18 = 38,
    // negated C8. S-record: 15+08+00+00+10+18 = 45, inverted BA.
    const Case cases[] = {
        {"part.hex", {"--address", "0x08000010", "--size", "16"},
            ":020000040800F2\n:10001000D0DDEAF704111E2B3845525F6C798693C8\n:00000001FF\n"},
        {"part.srec", {"--address", "134217744", "--size", "0x10"},
            "S0030000FC\nS31508000010D0DDEAF704111E2B3845525F6C798693BA\nS5030001FB\nS70500000000FA\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"read", OutputPath(c.name), "--fast"};
        arguments.insert(arguments.end(), c.range.begin(), c.range.end());
        const ProcessResult result = Corvane(arguments);
        EXPECT_EQ(result.exitCode, 0) << c.name << result.err;
        EXPECT_EQ(FileContents(OutputPath(c.name)), c.contents) << c.name;
    }
    // 1K means 1024 bytes, and without --address the range starts at the beginning of the flash.
    const ProcessResult result = Corvane({"read", OutputPath("start.s19"), "--size", "1K", "--fast"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("(S-record)"), std::string::npos);
    // The program's own parser reads the file back, so the check covers what flash would make of
    // it.
    SRecordProgramParser parser;
    int error = 0;
    ASSERT_EQ(parser.Open(OutputPath("start.s19"), error), ProgramParserOk) << parser.ContentError();
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    ASSERT_TRUE(parser.GetData(data, size));
    EXPECT_EQ(ImageBytes(data, data + size), ImageBytes(image.begin(), image.begin() + 1024));
}

// --stay keeps the reader in its bootloader; a read that began there leaves it there.
TEST_F(ReadTest, TheReaderStaysInItsBootloaderWhenAskedOrWhenFoundThere)
{
    StartProgrammedReader(600);
    std::filesystem::create_directory(outputs);
    // The suggested command repeats --fast because the read was given it; the second hint below
    // has no --fast for the same reason.
    const std::string stay = "The reader stays in its bootloader (--stay). To write an image to it, run:\n"
                             "  corvane flash IMAGE --in-bootloader --fast\n";
    ProcessResult result = Corvane({"read", OutputPath("a.bin"), "--size", "256", "--stay", "--fast"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find(stay), std::string::npos) << result.out;
    EXPECT_TRUE(simulator->InBootloader());

    // Depends on the run before it, which left the reader in its bootloader. No --stay is given
    // here: having been found there is reason enough to leave it.
    result = Corvane({"read", OutputPath("b.bin"), "--size", "256", "--in-bootloader"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("The reader stays in its bootloader. To write an image to it, run:\n"
                              "  corvane flash IMAGE --in-bootloader\n"),
        std::string::npos)
        << result.out;
    EXPECT_TRUE(simulator->InBootloader());
    EXPECT_EQ(FileContents(OutputPath("b.bin")), std::string(image.begin(), image.begin() + 256));
}

// The second block's address is refused: the file keeps what it held, and no
// other file is left behind.
TEST_F(ReadTest, AFailedReadWritesNothing)
{
    ReaderSimulatorOptions options;
    // The first 256-byte block succeeds and the second, at 0x08000100, is refused. The failure
    // therefore comes when there is already data that could have been written.
    options.bootloader.faults.nackReadFrom = 2;
    StartProgrammedReader(0, options);
    std::filesystem::create_directory(outputs);
    const std::string path = OutputPath("kept.hex");
    WriteFileBytes(path, std::string("what was there"));
    // -q leaves the error as the sole text on stderr, so it can be compared whole.
    const ProcessResult result = Corvane({"-q", "read", path, "--size", "1K", "--fast"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
        "corvane: Failed to read the memory of Corvane LX: reading at address 0x08000100: the bootloader refused "
        "(NACK).\nThe reader runs its firmware again.\n");
    EXPECT_EQ(FileContents(path), "what was there");
    EXPECT_EQ(DirectoryEntries(outputs.string()), std::vector<std::string>{"kept.hex"});
    // A failed read also has to bring the reader back to its firmware.
    EXPECT_FALSE(simulator->InBootloader());
}

TEST_F(ReadTest, AFileThatCannotBeWrittenIsReportedBeforeTheReaderIsTouched)
{
    StartReader();
    const std::string path = portMap.Directory() + "/absent/flash.bin";
    const ProcessResult result = Corvane({"read", path});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "corvane: cannot write " + path + ": No such file or directory\n");
    // The missing directory is noticed before the first byte goes out, so the reader's firmware is
    // not interrupted for a read that could not be saved.
    EXPECT_TRUE(simulator->ReceivedBytes().empty());
}

// A range outside the chip's memory is refused once the chip is known, with
// nothing read.
TEST_F(ReadTest, ARangeOutsideTheChipsMemoryIsRefused)
{
    StartProgrammedReader(0);
    std::filesystem::create_directory(outputs);
    // 0x08003F00 plus 0x200 ends at 0x080040FF, 256 bytes past the end of the flash. A range that
    // begins inside an area is refused as a whole, not cut short.
    const ProcessResult result
        = Corvane({"read", OutputPath("x.bin"), "--address", "0x08003F00", "--size", "0x200", "--fast"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
        "corvane: Nothing to read: 0x08003F00 to 0x080040FF is not within one memory area of the STM32L01xxx/02xxx "
        "(flash 0x08000000 to 0x08003FFF, RAM 0x20000000 to 0x200007FF, system memory 0x1FF00000 to 0x1FF00FFF, "
        "option bytes 0x1FF80000 to 0x1FF8001F).\nThe reader runs its firmware again.\n");
    // Bytes were sent, since the tool has to ask for the chip before it knows the limits.
    EXPECT_FALSE(simulator->ReceivedBytes().empty());
    EXPECT_FALSE(std::filesystem::exists(OutputPath("x.bin")));
    EXPECT_TRUE(DirectoryEntries(outputs.string()).empty());
}

// 256 KiB take a thousand blocks: the interrupt comes once two are read.
TEST_F(ReadTest, AnInterruptStopsTheReadAndWritesNothing)
{
    StartReader();
    std::filesystem::create_directory(outputs);
    const std::string path = OutputPath("flash.bin");
    std::thread interrupter;
    // The callback gets the process ID of the running tool. It hands the watching to a thread and
    // returns, so that RunProcess can go on collecting output.
    const ProcessResult result = RunProcess({CORVANE_CLI_PATH, "read", path, "--fast"}, kTimeoutMs, [&](int pid) {
        interrupter = std::thread([this, pid] {
            // If no reads are seen within 10 s, the signal is sent all the same and the checks
            // below report what happened.
            const auto deadline = Clock::now() + std::chrono::seconds(10);
            while (Clock::now() < deadline) {
                const auto heard = simulator->ReceivedBytes();
                // The bootloader's read command, 0x11, followed by its complement 0xEE. A second
                // one is sent after the first block has come in, so counting two places the signal
                // in the middle of the read.
                const std::uint8_t read[] = {0x11, 0xEE};
                std::size_t count = 0;
                for (auto at = heard.begin();
                     (at = std::search(at, heard.end(), std::begin(read), std::end(read))) != heard.end(); ++at) {
                    ++count;
                }
                if (count >= 2) {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            kill(pid, SIGINT);
        });
    });
    // The thread must be joined before the first check that can leave the test, since destroying a
    // joinable std::thread ends the whole program.
    interrupter.join();
    // 128 plus 2, the number of SIGINT, as shells report it.
    EXPECT_EQ(result.exitCode, 130) << result.err;
    // The progress line may come first, when the first block was read
    // before the interrupt landed.
    const std::string lead = "corvane: Interrupted (reading at address 0x080";
    const std::size_t interrupted = result.err.find(lead);
    ASSERT_NE(interrupted, std::string::npos) << result.err;
    EXPECT_TRUE(interrupted == 0 || result.err[interrupted - 1] == '\n') << result.err;
    EXPECT_EQ(result.err.find("corvane:"), interrupted) << result.err; // no other message before it
    EXPECT_NE(result.err.find(").\nThe reader runs its firmware again.\n"), std::string::npos) << result.err;
    EXPECT_TRUE(DirectoryEntries(outputs.string()).empty());
    EXPECT_FALSE(simulator->InBootloader());
}

// "-" writes the image to standard output and everything else to stderr.
TEST_F(ReadTest, AnImageToStandardOutput)
{
    StartProgrammedReader(1000);
    const ProcessResult result = Corvane({"read", "-", "--size", "1K", "--fast"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ImageBytes expected = image;
    // 1000 image bytes and 24 erased ones. The exact comparison also proves that no message
    // slipped into the image on stdout.
    expected.resize(1024, kSmallChipErased); // erased flash after the image
    EXPECT_EQ(ImageBytes(result.out.begin(), result.out.end()), expected);
    EXPECT_EQ(
        result.err.substr(0, result.err.find('\n') + 1), "port: " + kPortName + " " + simulator->SlavePath() + "\n");
    EXPECT_NE(result.err.find("Reading 1024 bytes from 0x08000000 to 0x080003FF ...\n"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("Wrote the image to standard output (binary).\nThe reader runs its firmware again.\n"),
        std::string::npos)
        << result.err;
    EXPECT_FALSE(simulator->InBootloader());
}

// On a terminal the bytes would garble it: refused before the reader is touched.
TEST_F(ReadTest, AnImageIsNotWrittenToATerminal)
{
    StartReader();
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Open());
    // The shell's redirection makes the terminal the tool's stdout, while stderr still reaches
    // RunProcess. The exit code of the shell is that of the tool, its last command.
    const ProcessResult result = RunProcess(
        {"/bin/sh", "-c", std::string(CORVANE_CLI_PATH) + " read - > " + terminal.SlavePath()}, kTimeoutMs);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err,
        "corvane: read -: standard output is a terminal: send it to a file or a pipe (corvane read - > backup.bin), "
        "or name the file instead of -\n");
    EXPECT_TRUE(simulator->ReceivedBytes().empty());
}

} // namespace
