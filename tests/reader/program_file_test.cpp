// The session's image: the file's contents choose its reader, a refused file
// says where, and the loaded image is checked against the identified chip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/halvern_lx_interface.h"
#include "tests/common/image_files.h"
#include "tests/common/temp_port_map.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

// Twelve bytes, offsets 0x04 to 0x0F, come from no record or segment, so what stands there is
// settled by ExpectedImage.
const ImageBytes kGapImage = ExpectedImage(0x12, {{0x00, {0x00, 0x50, 0x00, 0x20}}, {0x10, {0xAB, 0xCD}}});

struct LoadCase {
    const char* fileName;
    std::string contents;
    ImageBytes image; // when loaded
    std::string reason; // when refused: the end of the error text
};

ImageBytes LoadedImage(HalvernLxInterface& session)
{
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    return session.GetProgramData(data, size) ? ImageBytes(data, data + size) : ImageBytes{};
}

TEST(ProgramFileTest, TheContentsChooseTheReaderAndARefusalSaysWhere)
{
    // The length is passed because the first byte is zero: built from the literal alone, the
    // string would be empty.
    const std::string vectors("\x00\x50\x00\x20\xC1\x01\x00\x08", 8);
    // The second segment has two addresses, and kGapImage expects AB CD at offset 0x10, so
    // placement has to follow 0x08000010, not 0x20000000.
    const ImageBytes elf = ElfFile(
        {{1, 0x08000000, 0x08000000, {0x00, 0x50, 0x00, 0x20}, 4}, {1, 0x20000000, 0x08000010, {0xAB, 0xCD}, 2}});
    // The first two names contradict their contents, Intel HEX in a .bin and raw bytes in a .hex,
    // so choosing by extension would fail. In bad.hex the record bytes sum to 0x04 + 0x50 + 0x20 =
    // 0x74, whose two's complement is 0x8C, not the 0x8D written. In bad.elf the class byte at
    // index 4 becomes 2, which means 64-bit.
    const LoadCase cases[] = {
        {"firmware.bin", ":020000040800F2\n:04000000005000208C\n:02001000ABCD76\n:00000001FF\n", kGapImage, ""},
        {"firmware.hex", vectors, ImageBytes(vectors.begin(), vectors.end()), ""},
        {"firmware.s37", "S30908000000005000207E\nS30708000010ABCD68\nS70508000000F2\n", kGapImage, ""},
        {"firmware.elf", std::string(elf.begin(), elf.end()), kGapImage, ""},
        {"bad.hex", ":020000040800F2\n:04000000005000208D\n:00000001FF\n", {},
            "line 2, address 0x08000000: bad record checksum 0x8D, expected 0x8C."},
        {"bad.elf", std::string(elf.begin(), elf.begin() + 4) + '\x02' + std::string(elf.begin() + 5, elf.end()), {},
            "not a 32-bit little-endian ELF file."},
    };
    TempPortMap directory;
    // One session serves every case, and the refused files come after good ones, so a refusal must
    // also drop the image loaded before it.
    HalvernLxInterface session;
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.fileName);
        const std::string path = directory.Directory() + "/" + c.fileName;
        WriteFileBytes(path, c.contents);
        std::string error;
        EXPECT_EQ(session.LoadProgramFile(path, error), c.reason.empty());
        EXPECT_EQ(session.IsProgramLoaded(), c.reason.empty());
        EXPECT_EQ(error, c.reason.empty() ? "" : "Unable to file file: " + path + ", reason: " + c.reason);
        EXPECT_EQ(LoadedImage(session), c.image);
    }
}

struct FitCase {
    const char* name;
    std::string contents;
    std::string error; // empty: fits
};

TEST(ProgramFileTest, TheImageIsCheckedAgainstTheIdentifiedChip)
{
    // The first case ends exactly on the last flash byte: 0x08030000 + 0xFFFE + 1 = 0x0803FFFF.
    // The second starts one past it, and the third is 262144 + 4 bytes long.
    const FitCase cases[] = {
        {"hex inside", ":020000040803EF\n:02FFFE00AABB9C\n:00000001FF\n", ""},
        {"hex beyond", ":020000040800F2\n:04000000005000208C\n:020000040804EE\n:02000000AABB99\n:00000001FF\n",
            "line 4, address 0x08040000: outside the chip's flash (0x08000000 to 0x0803FFFF)."},
        {"binary beyond", std::string(262148, '\x11'),
            "Program (size: 262148) will not fit in device flash (size: 262144)."},
    };
    TempPortMap directory;
    HalvernLxInterface session;
    const Stm32Device& chip = *FindDevice(0x435);
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = directory.Directory() + "/image";
        WriteFileBytes(path, c.contents);
        std::string error;
        ASSERT_TRUE(session.LoadProgramFile(path, error)) << error;
        // Loading accepts data beyond the flash; only the fit check refuses it. The marker shows
        // that a fitting image leaves the error text alone.
        error = "untouched";
        EXPECT_EQ(session.ProgramFitsDevice(chip, error), c.error.empty());
        EXPECT_EQ(error, c.error.empty() ? "untouched" : c.error);
    }
}

} // namespace
