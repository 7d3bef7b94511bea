// corvane flash with Intel HEX, S-record and ELF images against the simulated
// reader: the flash holds the image at its addresses, gaps erased; an image
// placed above the flash start leaves the flash below it (a resident boot
// loader) as it was; an image the chip cannot take is refused before
// anything is erased, and a binary larger than any chip's flash before the
// reader is touched.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_fixture.h"
#include "tests/common/image_files.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

// Vector table at the flash start (its reset handler at 0x08000120), four
// bytes at 0x08000120: the gap runs across the first block's end.
const ImageBytes kImage = ExpectedImage(
    0x124, {{0x000, {0x00, 0x50, 0x00, 0x20, 0x21, 0x01, 0x00, 0x08}}, {0x120, {0xDE, 0xAD, 0xBE, 0xEF}}});

struct FormatCase {
    const char* name;
    const char* fileName;
    std::string contents;
};

std::string ElfContents()
{
    const ImageBytes file = ElfFile({{1, 0x08000000, 0x08000000, {0x00, 0x50, 0x00, 0x20, 0x21, 0x01, 0x00, 0x08}, 8},
        {1, 0x20000000, 0x08000120, {0xDE, 0xAD, 0xBE, 0xEF}, 0x40}});
    return std::string(file.begin(), file.end());
}

void PrintTo(const FormatCase& c, std::ostream* out)
{
    *out << c.name;
}

class FlashFormatTest : public CliTest, public ::testing::WithParamInterface<FormatCase> { };

TEST_P(FlashFormatTest, TheFlashHoldsTheImageAtItsAddresses)
{
    StartReader();
    const std::string path = portMap.Directory() + "/" + GetParam().fileName;
    WriteFileBytes(path, GetParam().contents);
    const ProcessResult result = Corvane({"flash", path});
    ASSERT_EQ(result.exitCode, 0) << result.err << result.out;
    EXPECT_NE(result.err.find("Verifying: 100%\n"), std::string::npos) << result.err;
    EXPECT_EQ(simulator->ReadMemory(0x08000000, kImage.size()), kImage);
    EXPECT_EQ(simulator->ReadMemory(0x08000000 + kImage.size(), 4), (ImageBytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_NE(simulator->FirmwareCrc(), 0x1234u); // the new firmware runs
}

INSTANTIATE_TEST_SUITE_P(Formats, FlashFormatTest,
    ::testing::Values(FormatCase{"IntelHex", "firmware.hex",
                          ":020000040800F2\n:0800000000500020210100085E\n:04012000DEADBEEFA3\n:00000001FF\n"},
        FormatCase{
            "SRecord", "firmware.srec", "S30D08000000005000202101000850\nS30908000120DEADBEEF95\nS70508000000F2\n"},
        FormatCase{"Elf", "firmware.elf", ElfContents()}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST_F(CliTest, ImagesTheChipCannotTakeAreRefusedBeforeAnythingIsErased)
{
    StartReader();
    const std::string badChecksum = portMap.Directory() + "/checksum.hex";
    WriteFileBytes(badChecksum, ":020000040800F2\n:0800000000500020C1010008BF\n:00000001FF\n");
    ProcessResult result = Corvane({"flash", badChecksum});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
        "corvane: Unable to file file: " + badChecksum
            + ", reason: line 2, address 0x08000000: bad record checksum 0xBF, expected 0xBE.\n");
    EXPECT_TRUE(simulator->ReceivedBytes().empty()); // refused before the port was opened

    // 0x08040000 is the end of this chip's 256 KiB; it is known only once the chip is.
    const std::string beyond = portMap.Directory() + "/beyond.hex";
    WriteFileBytes(
        beyond, ":020000040800F2\n:0800000000500020C1010008BE\n:020000040804EE\n:02000000AABB99\n:00000001FF\n");
    result = Corvane({"flash", beyond});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
        "corvane: line 4, address 0x08040000: outside the chip's flash (0x08000000 to 0x0803FFFF).\n"
        "The reader runs its firmware again.\n");
    EXPECT_NE(Corvane({"config", "get"}).out.find("Firmware CRC: 0x00001234\n"), std::string::npos);
    EXPECT_EQ(simulator->ReadMemory(0x08000000, 4), (ImageBytes{0xFF, 0xFF, 0xFF, 0xFF})); // nothing written
}

// Bytes of a resident boot loader or an older firmware: never 0xFF.
ImageBytes Pattern(std::size_t size, std::uint8_t seed)
{
    ImageBytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) % 0xFF);
    }
    return bytes;
}

// Pages 0 to 7 (0x08000000 to 0x08003FFF, 2 KiB pages) hold a resident boot
// loader; page 32 (0x08010000) data of its own. The program goes at 0x08004000.
constexpr std::uint32_t kProgramStart = 0x08004000;
const ImageBytes kBootLoader = Pattern(0x4000, 1);
const ImageBytes kKeptAbove = Pattern(0x800, 2);
const ImageBytes kProgramVectors{0x00, 0xC0, 0x00, 0x20, 0x09, 0x40, 0x00, 0x08};
const ImageBytes kProgramCode{0x70, 0x47, 0x00, 0xBF, 0x11, 0x22, 0x33, 0x44};
const ImageBytes kProgramData{0xDE, 0xAD, 0xBE, 0xEF};

struct PlacedCase {
    const char* name;
    const char* fileName;
    std::string contents;
    bool checksumVerify; // the bootloader offers its checksum, and the flash is verified with it
};

void PrintTo(const PlacedCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string Text(const ImageBytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

class FlashAboveBootLoaderTest : public CliTest, public ::testing::WithParamInterface<PlacedCase> {
protected:
    void StartReaderWithBootLoader(bool checksumCommand)
    {
        ReaderSimulatorOptions options;
        options.bootloader.checksumCommand = checksumCommand;
        options.bootloader.preload = {{0x08000000, kBootLoader}, {0x08010000, kKeptAbove}};
        StartReader(options);
    }
};

TEST_P(FlashAboveBootLoaderTest, TheFlashOutsideTheImagesPagesIsLeftAsItWas)
{
    StartReaderWithBootLoader(GetParam().checksumVerify);
    ASSERT_EQ(simulator->ReadMemory(0x08000000, kBootLoader.size()), kBootLoader);
    const std::string path = portMap.Directory() + "/" + GetParam().fileName;
    WriteFileBytes(path, GetParam().contents);
    std::vector<std::string> arguments{"flash", path, "--fast"};
    if (GetParam().checksumVerify) {
        arguments.insert(arguments.end(), {"--verify", "checksum"});
    }
    const ProcessResult result = Corvane(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err << result.out;
    EXPECT_NE(result.err.find("Verifying: 100%\n"), std::string::npos) << result.err;

    EXPECT_EQ(simulator->ReadMemory(0x08000000, kBootLoader.size()), kBootLoader);
    const ImageBytes program
        = ExpectedImage(0x14, {{0x00, kProgramVectors}, {0x08, kProgramCode}, {0x10, kProgramData}});
    EXPECT_EQ(simulator->ReadMemory(kProgramStart, program.size()), program);
    // The rest of the program's page is erased; the data far above it is kept.
    EXPECT_EQ(simulator->ReadMemory(kProgramStart + 0x14, 0x800 - 0x14), ImageBytes(0x800 - 0x14, 0xFF));
    EXPECT_EQ(simulator->ReadMemory(0x08010000, kKeptAbove.size()), kKeptAbove);
}

INSTANTIATE_TEST_SUITE_P(Formats, FlashAboveBootLoaderTest,
    ::testing::Values(PlacedCase{"IntelHex", "program.hex",
                          ":020000040800F2\n:1040000000C0002009400008704700BF112233445F\n:04401000DEADBEEF74\n"
                          ":00000001FF\n",
                          false},
        PlacedCase{"Elf", "program.elf",
            Text(ToolchainElfFile(kProgramStart, kProgramVectors, kProgramCode, kProgramData)), false},
        PlacedCase{"ElfVerifiedByChecksum", "program.elf",
            Text(ToolchainElfFile(kProgramStart, kProgramVectors, kProgramCode, kProgramData)), true}),
    [](const ::testing::TestParamInfo<PlacedCase>& info) { return std::string(info.param.name); });

// A raw binary keeps its meaning: the flash contents from the flash start on.
TEST_F(FlashAboveBootLoaderTest, ARawBinaryStillStartsAtTheFlashStart)
{
    StartReaderWithBootLoader(false);
    const std::string path = portMap.Directory() + "/firmware.bin";
    const ImageBytes image = FirmwareBytes(64);
    WriteFileBytes(path, image);
    const ProcessResult result = Corvane({"flash", path, "--fast"});
    ASSERT_EQ(result.exitCode, 0) << result.err << result.out;
    EXPECT_EQ(simulator->ReadMemory(0x08000000, image.size()), image);
    EXPECT_EQ(simulator->ReadMemory(0x08000000 + 64, 0x800 - 64), ImageBytes(0x800 - 64, 0xFF)); // page 0
    EXPECT_EQ(simulator->ReadMemory(0x08000800, 0x3800), ImageBytes(kBootLoader.begin() + 0x800, kBootLoader.end()));
}

// Files made sparse: nothing of them is read. The largest flash of the
// device table is 2 MiB.
TEST_F(CliTest, ABinaryLargerThanAnyFlashIsRefusedBeforeTheReaderIsTouched)
{
    StartReader();
    for (const std::uintmax_t size : {std::uintmax_t{0x200001}, std::uintmax_t{1} << 30, std::uintmax_t{5} << 30}) {
        SCOPED_TRACE(size);
        const std::string path = portMap.Directory() + "/huge.bin";
        WriteFileBytes(path, FirmwareBytes(16));
        std::filesystem::resize_file(path, size);
        const ProcessResult result = Corvane({"flash", path});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err,
            "corvane: Unable to file file: " + path + ", reason: the file has " + std::to_string(size)
                + " bytes, more than the largest flash of any chip (2097152 bytes).\n");
        EXPECT_TRUE(simulator->ReceivedBytes().empty()); // the port was never opened
        std::filesystem::remove(path);
    }
}

} // namespace
