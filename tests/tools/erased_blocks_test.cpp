// Writing an image through the simulated bootloader: blocks that hold only
// the value the chip's flash reads after an erase do not go on the wire, and
// verification still reads or checks every block.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "flasher/program_parser.h"
#include "flasher/programming_progress.h"
#include "flasher/stm32_flasher.h"
#include "serial/port_map.h"
#include "serial/serial_port.h"
#include "support/debug_trace.h"
#include "tests/common/temp_port_map.h"
#include "tools/sim/reader_simulator.h"

namespace corvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Addresses = std::vector<std::uint32_t>;

constexpr std::uint32_t kCom = 241;
constexpr const char* kPort = "USB Serial Port (COM241)";
constexpr std::uint32_t kFlash = 0x08000000;
constexpr std::uint32_t kBlock = 256;

// Five blocks of 256 bytes and a tail of six:
//   0: a pattern; 1: all 0xFF; 2: all 0x00; 3: 0xFF but its last byte 0xFE;
//   4: 0x00 but its first byte 0x01; tail: six bytes of 0xFF, which Write
//   Memory pads with two more 0xFF to a whole word.
Bytes MixedImage()
{
    Bytes image;
    for (std::uint32_t i = 0; i < kBlock; ++i) {
        image.push_back(static_cast<std::uint8_t>(i * 7 + 3));
    }
    image.insert(image.end(), kBlock, 0xFF);
    image.insert(image.end(), kBlock, 0x00);
    image.insert(image.end(), kBlock - 1, 0xFF);
    image.push_back(0xFE);
    image.push_back(0x01);
    image.insert(image.end(), kBlock - 1, 0x00);
    image.insert(image.end(), 6, 0xFF);
    return image;
}

class ErasedBlocksTest : public ::testing::Test {
protected:
    void SetUp() override { SetTraceSink(&quiet); }
    void TearDown() override
    {
        port.Close();
        if (simulator) {
            simulator->Stop();
        }
        SetTraceSink(nullptr);
    }

    // A reader whose bootloader runs already, connected at 57600 8E1, with
    // the image loaded.
    void Start(const BootloaderOptions& bootloader, const Bytes& bytes)
    {
        ReaderSimulatorOptions options;
        options.startInBootloader = true;
        options.bootloader = bootloader;
        simulator = std::make_unique<ReaderSimulator>(options);
        ASSERT_TRUE(simulator->Start());
        ASSERT_TRUE(RegisterPort(kCom, simulator->SlavePath(), kPort));
        std::uint32_t error = 0;
        ASSERT_TRUE(port.Open("test", kPort, 57600, 8, kOneStopBit, kParityEven, false, error));
        const Stm32Device* device = nullptr;
        Stm32BootloaderStatus status;
        ASSERT_TRUE(flasher.Connect(device, status));
        flasher.SetFastMode(true);

        const std::string path = portMap.Directory() + "/image.bin";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        int openError = 0;
        ASSERT_EQ(image.Open(path, openError), ProgramParserOk);
    }

    NullTraceSink quiet;
    testing::TempPortMap portMap;
    std::unique_ptr<ReaderSimulator> simulator;
    SerialPort port;
    Stm32Flasher flasher{&port};
    BinaryProgramParser image;
    ProgrammingProgress progress;
};

struct ChipCase {
    const char* name;
    std::uint16_t chipId;
    Addresses written; // the blocks that must go on the wire, by their offsets in the image
};

void PrintTo(const ChipCase& c, std::ostream* out)
{
    *out << c.name;
}

class ErasedValueTest : public ErasedBlocksTest, public ::testing::WithParamInterface<ChipCase> { };

TEST_P(ErasedValueTest, OnlyBlocksHoldingOtherThanTheErasedValueAreWritten)
{
    const Bytes bytes = MixedImage();
    BootloaderOptions options;
    options.chipId = GetParam().chipId;
    Start(options, bytes);

    ASSERT_TRUE(flasher.Program(image, progress));
    EXPECT_EQ(progress.ProgressPercent(), 100); // skipped blocks count as done
    Addresses offsets;
    for (std::uint32_t address : simulator->WrittenBlocks()) {
        offsets.push_back(address - kFlash);
    }
    EXPECT_EQ(offsets, GetParam().written);

    ProgrammingProgress verifyProgress;
    EXPECT_TRUE(flasher.Verify(image, verifyProgress));
    EXPECT_FALSE(verifyProgress.IsFailed());
    EXPECT_EQ(simulator->ReadMemory(kFlash, bytes.size()), bytes);
}

INSTANTIATE_TEST_SUITE_P(Chips, ErasedValueTest,
    ::testing::Values(
        // STM32L43x: erased flash reads 0xFF; the all-0xFF block and the
        // 0xFF tail (padded with 0xFF) stay off the wire.
        ChipCase{"erased_to_ff", 0x435, {0x000, 0x200, 0x300, 0x400}},
        // STM32L1: erased flash reads 0x00; the all-0x00 block stays off the
        // wire, the tail goes as it is not 0x00.
        ChipCase{"erased_to_00", 0x416, {0x000, 0x100, 0x300, 0x400, 0x500}}),
    [](const ::testing::TestParamInfo<ChipCase>& info) { return std::string(info.param.name); });

struct TailCase {
    std::size_t length;
    Addresses written;
};

void PrintTo(const TailCase& c, std::ostream* out)
{
    *out << c.length << " bytes";
}

class ErasedTailTest : public ErasedBlocksTest, public ::testing::WithParamInterface<TailCase> { };

// A tail of 0x00 on a chip that erases to 0x00 goes on the wire only when
// Write Memory pads it (with 0xFF) to a whole word.
TEST_P(ErasedTailTest, ATailOfTheErasedValueGoesOnlyWhenItIsPadded)
{
    Bytes bytes(kBlock, 0x5A);
    bytes.insert(bytes.end(), GetParam().length, 0x00);
    BootloaderOptions options;
    options.chipId = 0x416;
    Start(options, bytes);
    ASSERT_TRUE(flasher.Program(image, progress));
    EXPECT_EQ(simulator->WrittenBlocks(), GetParam().written);
    ProgrammingProgress verifyProgress;
    EXPECT_TRUE(flasher.Verify(image, verifyProgress));
}

INSTANTIATE_TEST_SUITE_P(
    Tails, ErasedTailTest, ::testing::Values(TailCase{6, {kFlash, kFlash + kBlock}}, TailCase{8, {kFlash}}));

struct UnerasedCase {
    const char* name;
    bool checksum;
};

void PrintTo(const UnerasedCase& c, std::ostream* out)
{
    *out << c.name;
}

class UnerasedPageTest : public ErasedBlocksTest, public ::testing::WithParamInterface<UnerasedCase> { };

// A page the chip acknowledges erasing but leaves as it was: the block of
// 0xFF over it is not written, and verification finds the old bytes there.
TEST_P(UnerasedPageTest, ASkippedBlockOverFlashTheEraseMissedFailsVerification)
{
    Bytes bytes(2048, 0x11); // page 0 of 0x435
    bytes.insert(bytes.end(), 2048, 0xFF); // page 1: nothing but the erased value
    BootloaderOptions options;
    options.checksumCommand = GetParam().checksum;
    options.faults.unerasedPage = 1;
    options.preload.push_back({kFlash + 2048 + 512, Bytes(4, 0x42)}); // an older firmware's bytes
    Start(options, bytes);

    ASSERT_TRUE(flasher.Program(image, progress));
    EXPECT_EQ(simulator->WrittenBlocks().size(), 8u); // page 0's eight blocks only
    ProgrammingProgress verifyProgress;
    const bool verified
        = GetParam().checksum ? flasher.VerifyChecksum(image, verifyProgress) : flasher.Verify(image, verifyProgress);
    EXPECT_FALSE(verified);
    EXPECT_TRUE(verifyProgress.IsFailed());
    const Stm32Failure& failure = flasher.LastFailure();
    if (GetParam().checksum) {
        EXPECT_EQ(failure.cause, Stm32Cause::ChecksumMismatch);
    } else {
        EXPECT_EQ(failure.cause, Stm32Cause::Mismatch);
        EXPECT_EQ(failure.address, kFlash + 2048 + 512);
        EXPECT_EQ(failure.byte, 0x42);
        EXPECT_EQ(failure.expected, 0xFF);
    }
}

INSTANTIATE_TEST_SUITE_P(Verification, UnerasedPageTest,
    ::testing::Values(UnerasedCase{"read_back", false}, UnerasedCase{"checksum", true}),
    [](const ::testing::TestParamInfo<UnerasedCase>& info) { return std::string(info.param.name); });

// A block whose answer went missing is read back before it is written
// again: on a chip that erases to 0x00, flash that reads 0x00 is erased and
// takes the block. (Reply 7 is the block's answer, a NACK held back past
// the client's time limit.)
TEST_F(ErasedBlocksTest, ABlockInDoubtOverFlashErasedToZeroIsWrittenAgain)
{
    BootloaderOptions options;
    options.chipId = 0x416;
    options.faults.nackWrite = 1;
    options.faults.lateReplyMs = 1200;
    options.faults.lateFrom = 7;
    options.faults.lateCount = 1;
    Bytes block(kBlock);
    for (std::uint32_t i = 0; i < kBlock; ++i) {
        block[i] = static_cast<std::uint8_t>(i * 5 + 1);
    }
    Start(options, block);
    EXPECT_TRUE(flasher.ProgramPage(block.data(), kBlock, kFlash));
    EXPECT_EQ(simulator->WrittenBlocks(), Addresses{kFlash});
    EXPECT_EQ(simulator->ReadMemory(kFlash, kBlock), block);
}

} // namespace
} // namespace corvane
