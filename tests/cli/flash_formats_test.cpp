// corvane flash with Intel HEX, S-record and ELF images against the simulated
// reader: the flash holds the image at its addresses, gaps erased; an image
// the chip cannot take is refused before anything is erased.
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

} // namespace
