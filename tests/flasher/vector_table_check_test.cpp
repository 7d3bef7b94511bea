// The check of an image's vector table against the chip, before anything is
// erased.
#include "flasher/vector_table_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

// Lays each row's stack pointer and reset handler into the head of an image otherwise filled with
// 0xFF, then runs CheckVectorTable on it for the device found by the row's chip id. A row with an
// empty finding expects true and an output string left alone; a row with a text expects false and
// that text behind the lead naming the device. The rows sit on both sides of the limits, so a
// bound moved by one step fails a test. Row names become test names, so they must be unique and
// hold only letters, digits and underscores.
struct VectorCase {
    const char* name;
    std::uint16_t chip;
    std::uint32_t stackPointer;
    std::uint32_t resetHandler;
    std::uint32_t size; // of the image, at least 8 unless the image is too short
    std::string finding; // after the lead naming the chip; empty: the image passes
    // Kept last so that rows for an image at the start of the flash can leave it out.
    std::uint32_t start = 0x08000000; // the image's lowest address, where its vector table lies
};

// GoogleTest finds this through the parameter's namespace and shows the row's name instead of the
// raw bytes of the struct.
void PrintTo(const VectorCase& c, std::ostream* out)
{
    *out << c.name;
}

class VectorTableTest : public ::testing::TestWithParam<VectorCase> { };

// 0x435: RAM up to 0x2000C000, flash from 0x08000000. 0x440: RAM up to 0x20002000.
TEST_P(VectorTableTest, StackInRamAndAThumbResetHandlerWithinTheImage)
{
    const VectorCase& c = GetParam();
    std::vector<std::uint8_t> image(c.size, 0xFF);
    const std::uint32_t words[] = {c.stackPointer, c.resetHandler};
    // The first bound matters for the 7-byte row, where the eighth byte of the table has no place
    // in the image.
    for (std::size_t i = 0; i < image.size() && i < 8; ++i) {
        // Low byte first, as the chip reads its words: 0x2000C000 is stored as 00 C0 00 20.
        image[i] = static_cast<std::uint8_t>(words[i / 4] >> (8 * (i % 4)));
    }
    const Stm32Device* device = FindDevice(c.chip);
    ASSERT_NE(device, nullptr);
    std::string finding = "untouched";
    EXPECT_EQ(CheckVectorTable(*device, c.start, image.data(), c.size, finding), c.finding.empty());
    EXPECT_EQ(finding,
        c.finding.empty()
            ? "untouched"
            : "The image's vector table does not suit the " + std::string(device->name) + ": " + c.finding);
}

// The image ends at start + size - 1, so 16 bytes from 0x08000000 end at 0x0800000F. A handler of
// 0x0800000F passes because bit 0 only marks Thumb code, which then starts at 0x0800000E;
// 0x08000011 means 0x08000010, the first byte beyond.
INSTANTIATE_TEST_SUITE_P(Tables, VectorTableTest,
    ::testing::Values(VectorCase{"stack_at_the_top_of_ram", 0x435, 0x2000C000, 0x08000009, 16, ""},
        VectorCase{"stack_just_above_the_ram_start", 0x435, 0x20000004, 0x08000009, 16, ""},
        VectorCase{"handler_on_the_last_halfword", 0x435, 0x2000C000, 0x0800000F, 16, ""},
        VectorCase{"stack_at_the_ram_start", 0x435, 0x20000000, 0x08000009, 16,
            "initial stack pointer 0x20000000 is not in the chip's RAM (above 0x20000000, up to 0x2000C000)"},
        VectorCase{"stack_above_the_ram", 0x435, 0x2000C004, 0x08000009, 16,
            "initial stack pointer 0x2000C004 is not in the chip's RAM (above 0x20000000, up to 0x2000C000)"},
        VectorCase{"stack_of_a_larger_chip", 0x440, 0x2000C000, 0x08000009, 16,
            "initial stack pointer 0x2000C000 is not in the chip's RAM (above 0x20000000, up to 0x20002000)"},
        VectorCase{
            "even_handler", 0x435, 0x2000C000, 0x08000008, 16, "reset handler 0x08000008 is even (not Thumb code)"},
        VectorCase{"handler_just_beyond_the_image", 0x435, 0x2000C000, 0x08000011, 16,
            "reset handler 0x08000011 is not in the image in the chip's flash (0x08000000 to 0x0800000F)"},
        VectorCase{"handler_below_the_flash", 0x435, 0x2000C000, 0x00000101, 16,
            "reset handler 0x00000101 is not in the image in the chip's flash (0x08000000 to 0x0800000F)"},
        VectorCase{"not_a_vector_table", 0x435, 0x150E0700, 0x312A231C, 1000,
            "initial stack pointer 0x150E0700 is not in the chip's RAM (above 0x20000000, up to 0x2000C000); reset "
            "handler 0x312A231C is even (not Thumb code) and not in the image in the chip's flash (0x08000000 to "
            "0x080003E7)"},
        VectorCase{"too_short", 0x435, 0x2000C000, 0x08000009, 7,
            "the image has 7 bytes, too few for the initial stack pointer and the reset handler (8 bytes)"},
        VectorCase{"above_a_resident_boot_loader", 0x435, 0x2000C000, 0x08004009, 16, "", 0x08004000},
        VectorCase{"handler_in_the_boot_loader_below", 0x435, 0x2000C000, 0x08000009, 16,
            "reset handler 0x08000009 is not in the image in the chip's flash (0x08004000 to 0x0800400F)", 0x08004000}),
    [](const ::testing::TestParamInfo<VectorCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvane
