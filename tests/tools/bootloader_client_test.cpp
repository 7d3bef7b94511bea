// The bootloader client (Stm32Flasher on a SerialPort) against the simulated
// reader's bootloader: every variant of the command set it can offer, and
// each injected fault as the client meets it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "flasher/stm32_flasher.h"
#include "serial/port_map.h"
#include "serial/serial_port.h"
#include "support/debug_trace.h"
#include "tests/common/temp_port_map.h"
#include "tools/sim/reader_simulator.h"

namespace corvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kCom = 240;
constexpr std::uint32_t kFlash = 0x08000000;

bool WaitFor(const std::function<bool()>& condition)
{
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

Bytes Image(std::size_t size)
{
    Bytes image(size);
    for (std::size_t i = 0; i < size; ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return image;
}

class BootloaderClient : public ::testing::Test {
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

    // Starts the reader, hands it over to its bootloader as the session does
    // (switch request at the application's speed, then 57600 8E1).
    void StartInBootloader(const BootloaderOptions& bootloader)
    {
        ReaderSimulatorOptions options;
        options.bootloader = bootloader;
        simulator = std::make_unique<ReaderSimulator>(options);
        ASSERT_TRUE(simulator->Start());
        ASSERT_TRUE(RegisterPort(kCom, simulator->SlavePath(), "USB Serial Port (COM240)"));
        std::uint32_t error = 0;
        ASSERT_TRUE(port.Open("test", "USB Serial Port (COM240)", 57600, 8, kOneStopBit, kParityNone, false, error));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const SwitchToBootloaderMessage request;
        ASSERT_TRUE(port.Write(request.Data(), static_cast<std::uint32_t>(request.FrameSize())));
        ASSERT_TRUE(WaitFor([&] { return simulator->InBootloader(); }));
        ASSERT_TRUE(port.ChangeBaudRateAndParity("test", 57600, kParityEven, error));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }

    bool Connect()
    {
        const Stm32Device* device = nullptr;
        Stm32BootloaderStatus status;
        return flasher.Connect(device, status);
    }

    Bytes Read(std::uint32_t address, std::uint32_t length)
    {
        Bytes buffer(length + 1);
        if (flasher.ReadMemory(address, buffer.data(), length + 1) != Stm32NoError) {
            return {};
        }
        return Bytes(buffer.begin() + 1, buffer.end());
    }

    NullTraceSink quiet;
    testing::TempPortMap portMap;
    std::unique_ptr<ReaderSimulator> simulator;
    SerialPort port;
    Stm32Flasher flasher{&port};
};

struct VariantCase {
    const char* name;
    EraseCommand erase;
    bool noStretch;
    std::uint8_t expectedEraseCode;
    std::uint8_t expectedWriteCode;
};

void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

class BootloaderVariant : public BootloaderClient, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(BootloaderVariant, ConnectEraseWriteReadAndGo)
{
    BootloaderOptions options;
    options.erase = GetParam().erase;
    options.noStretch = GetParam().noStretch;
    StartInBootloader(options);

    const Stm32Device* device = nullptr;
    Stm32BootloaderStatus status;
    ASSERT_TRUE(flasher.Connect(device, status));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->id, 0x435);
    EXPECT_EQ(status.version, 0x31);
    EXPECT_EQ(flasher.Commands().erase, GetParam().expectedEraseCode);
    EXPECT_EQ(flasher.Commands().writeMemory, GetParam().expectedWriteCode);

    const Bytes image = Image(300);
    EXPECT_EQ(flasher.EraseMemory(0, 1), Stm32NoError);
    EXPECT_EQ(flasher.WriteMemory(kFlash, image.data(), 256), Stm32NoError);
    EXPECT_EQ(flasher.WriteMemory(kFlash + 256, image.data() + 256, 44), Stm32NoError);
    EXPECT_EQ(Read(kFlash, 256), Bytes(image.begin(), image.begin() + 256));
    EXPECT_EQ(Read(kFlash + 256, 44), Bytes(image.begin() + 256, image.end()));
    // Writing again over the written flash is refused.
    EXPECT_EQ(flasher.WriteMemory(kFlash, image.data(), 4), Stm32Nak);

    EXPECT_EQ(flasher.EraseMemory(0, kStm32MassEraseMarker), Stm32NoError);
    EXPECT_EQ(Read(kFlash, 4), Bytes(4, 0xFF));
    EXPECT_EQ(flasher.WriteMemory(kFlash, image.data(), 256), Stm32NoError);
    EXPECT_EQ(flasher.WriteMemory(kFlash + 256, image.data() + 256, 44), Stm32NoError);

    EXPECT_EQ(flasher.Go(kFlash), Stm32NoError);
    ASSERT_TRUE(WaitFor([&] { return !simulator->InBootloader(); }));
    EXPECT_EQ(simulator->FirmwareCrc(), Stm32Flasher::ComputeCrc(0xFFFFFFFF, image.data(), 300));
}

INSTANTIATE_TEST_SUITE_P(
    CommandSets, BootloaderVariant,
    ::testing::Values(VariantCase{"extended", EraseCommand::Extended, false, 0x44, 0x31},
                      VariantCase{"legacy", EraseCommand::Legacy, false, 0x43, 0x31},
                      VariantCase{"extended_no_stretch", EraseCommand::Extended, true, 0x45, 0x32},
                      VariantCase{"legacy_no_stretch", EraseCommand::Legacy, true, 0x43, 0x32}),
    [](const ::testing::TestParamInfo<VariantCase>& info) { return std::string(info.param.name); });

TEST_F(BootloaderClient, ChecksumCommandAgreesWithTheHostsCrc)
{
    BootloaderOptions options;
    options.checksumCommand = true;
    StartInBootloader(options);
    ASSERT_TRUE(Connect());
    const Bytes image = Image(64);
    ASSERT_EQ(flasher.WriteMemory(kFlash, image.data(), 64), Stm32NoError);
    std::uint32_t crc = 0;
    ASSERT_EQ(flasher.CrcMemory(kFlash, 64, crc), Stm32NoError);
    EXPECT_EQ(crc, Stm32Flasher::ComputeCrc(0xFFFFFFFF, image.data(), 64));
}

TEST_F(BootloaderClient, ReadoutProtectionRefusesReadsUntilLiftedWhichErases)
{
    StartInBootloader(BootloaderOptions{});
    ASSERT_TRUE(Connect());
    const Bytes image = Image(16);
    ASSERT_EQ(flasher.WriteMemory(kFlash, image.data(), 16), Stm32NoError);
    ASSERT_EQ(flasher.ReadoutProtect(), Stm32NoError);
    EXPECT_TRUE(simulator->IsReadoutProtected());
    ASSERT_EQ(flasher.SendInitSequence(), Stm32NoError);  // the chip has reset
    EXPECT_TRUE(Read(kFlash, 16).empty());
    ASSERT_EQ(flasher.ReadoutUnprotect(), Stm32NoError);
    ASSERT_EQ(flasher.SendInitSequence(), Stm32NoError);
    EXPECT_EQ(Read(kFlash, 16), Bytes(16, 0xFF));
}

// ---- Faults as the client meets them ----

TEST_F(BootloaderClient, SilentStartBytesWithinTheClientsRetries)
{
    BootloaderOptions options;
    options.faults.silentStarts = 2;
    StartInBootloader(options);
    EXPECT_TRUE(Connect());
}

TEST_F(BootloaderClient, SilentStartBytesBeyondTheClientsRetries)
{
    BootloaderOptions options;
    options.faults.silentStarts = 3;
    StartInBootloader(options);
    EXPECT_FALSE(Connect());
}

TEST_F(BootloaderClient, BusyAnswerFailsThatStepOnly)
{
    BootloaderOptions options;
    options.faults.busyCommand = 1;  // the first Get ID
    StartInBootloader(options);
    EXPECT_TRUE(Connect());
    const std::vector<std::uint8_t> heard = simulator->ReceivedBytes();
    std::size_t getIds = 0;
    for (std::size_t i = 0; i + 1 < heard.size(); ++i) {
        getIds += heard[i] == 0x02 && heard[i + 1] == 0xFD ? 1 : 0;
    }
    EXPECT_EQ(getIds, 2u);
}

TEST_F(BootloaderClient, UnknownProductIdFailsTheConnection)
{
    BootloaderOptions options;
    options.faults.reportedProductId = 0x400;
    StartInBootloader(options);
    EXPECT_FALSE(Connect());
    EXPECT_FALSE(flasher.IsConnected());
}

TEST_F(BootloaderClient, NackedWriteBlocks)
{
    BootloaderOptions options;
    options.faults.nackWrite = 2;
    options.faults.nackWriteRepeat = 2;
    StartInBootloader(options);
    ASSERT_TRUE(Connect());
    const Bytes image = Image(8);
    EXPECT_EQ(flasher.WriteMemory(kFlash, image.data(), 4), Stm32NoError);
    EXPECT_EQ(flasher.WriteMemory(kFlash + 4, image.data() + 4, 4), Stm32Nak);
    EXPECT_EQ(flasher.WriteMemory(kFlash + 4, image.data() + 4, 4), Stm32Nak);
    EXPECT_EQ(flasher.WriteMemory(kFlash + 4, image.data() + 4, 4), Stm32NoError);
    EXPECT_EQ(Read(kFlash, 8), image);
}

TEST_F(BootloaderClient, CorruptedRead)
{
    BootloaderOptions options;
    options.faults.corruptRead = 1;
    StartInBootloader(options);
    ASSERT_TRUE(Connect());
    const Bytes first = Read(kFlash, 16);
    ASSERT_EQ(first.size(), 16u);
    EXPECT_NE(first, Bytes(16, 0xFF));
    EXPECT_EQ(std::count(first.begin(), first.end(), 0xFF), 15);
    EXPECT_EQ(Read(kFlash, 16), Bytes(16, 0xFF));
}

TEST_F(BootloaderClient, LineDroppedAfterTheChosenWriteBlock)
{
    BootloaderOptions options;
    options.faults.vanishAfterWrites = 1;
    StartInBootloader(options);
    ASSERT_TRUE(Connect());
    const Bytes image = Image(8);
    EXPECT_EQ(flasher.WriteMemory(kFlash, image.data(), 4), Stm32NoError);
    ASSERT_TRUE(WaitFor([&] { return !simulator->IsRunning(); }));
    EXPECT_NE(flasher.WriteMemory(kFlash + 4, image.data() + 4, 4), Stm32NoError);
}

// ---- Replies that come late ----

std::size_t Occurrences(const Bytes& heard, const Bytes& pattern)
{
    std::size_t count = 0;
    for (auto at = heard.begin(); (at = std::search(at, heard.end(), pattern.begin(), pattern.end())) != heard.end();
         ++at) {
        ++count;
    }
    return count;
}

// One reply, counted from the start byte's ACK (Get ID, Get Version and Get
// are replies 2 to 4), comes late: after the client's limit for it.
struct LateCase {
    const char* name;
    std::uint32_t reply;
    std::uint32_t lateMs;
    std::size_t writesAtFlashStart; // Write Memory commands with the address 0x08000000 the bootloader hears
};

void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

class LateReply : public BootloaderClient, public ::testing::WithParamInterface<LateCase> {};

// Erase page 0, write two blocks, read them back: whichever reply comes late,
// it is never taken for the next one, the bootloader is never left reading
// a command as an address, a count or a page list, and a block whose ACK
// came late is not written twice (its flash is no longer erased).
TEST_P(LateReply, IsNeverTakenForTheNextOne)
{
    BootloaderOptions options;
    options.faults.lateReplyMs = GetParam().lateMs;
    options.faults.lateShare = 1;
    options.faults.lateFrom = GetParam().reply;
    options.faults.lateCount = 1;
    StartInBootloader(options);
    ASSERT_TRUE(Connect());
    const Bytes image = Image(300);
    EXPECT_EQ(flasher.EraseMemory(0, 1), Stm32NoError);
    EXPECT_TRUE(flasher.ProgramPage(image.data(), 256, kFlash));
    EXPECT_TRUE(flasher.ProgramPage(image.data() + 256, 44, kFlash + 256));
    EXPECT_EQ(Read(kFlash, 256), Bytes(image.begin(), image.begin() + 256));
    EXPECT_EQ(Read(kFlash + 256, 44), Bytes(image.begin() + 256, image.end()));
    // Nothing but the two blocks was written, and only page 0 erased... and
    // the rest of the page holds what an erase leaves.
    EXPECT_EQ(simulator->ReadMemory(kFlash + 300, 1748), Bytes(1748, 0xFF));
    EXPECT_EQ(Occurrences(simulator->ReceivedBytes(), {0x31, 0xCE, 0x08, 0x00, 0x00, 0x00, 0x08}),
        GetParam().writesAtFlashStart);
}

INSTANTIATE_TEST_SUITE_P(EachStep, LateReply,
    ::testing::Values(LateCase{"erase_command_ack", 5, 200, 1}, LateCase{"erase_list_ack", 6, 700, 1},
        LateCase{"write_command_ack", 7, 200, 1}, LateCase{"write_address_ack", 8, 200, 2},
        LateCase{"write_block_ack", 9, 1200, 1}, LateCase{"read_command_ack", 13, 200, 1},
        LateCase{"read_address_ack", 14, 200, 1}, LateCase{"read_reply", 15, 600, 1}),
    [](const ::testing::TestParamInfo<LateCase>& info) { return std::string(info.param.name); });

// An adapter that is late again and again on the same block: each time the
// bootloader comes back in step, and such attempts do not use up the few
// meant for a block the chip refuses. (Reply 7 is the first Write Memory
// command's ACK; each attempt after a late one costs three replies: the
// NACK to the fillers, Get ID's, then the command's ACK again.)
TEST_F(BootloaderClient, ABlockLateFourTimesInARowIsWrittenOnce)
{
    BootloaderOptions options;
    options.faults.lateReplyMs = 200;
    options.faults.lateShare = 3;
    options.faults.lateFrom = 7;
    options.faults.lateCount = 4;
    StartInBootloader(options);
    ASSERT_TRUE(Connect());
    const Bytes image = Image(256);
    ASSERT_EQ(flasher.EraseMemory(0, 1), Stm32NoError);
    EXPECT_TRUE(flasher.ProgramPage(image.data(), 256, kFlash));
    EXPECT_EQ(Read(kFlash, 256), image);
}

// A block whose answer went missing, over flash that holds other data, is
// not written again: the failure says so. (Its answer, a NACK for the flash
// that is not erased, is reply 10, after the first block's 5 to 7.)
TEST_F(BootloaderClient, ABlockOverOtherDataFailsClearly)
{
    BootloaderOptions options;
    options.faults.lateReplyMs = 1200;
    options.faults.lateFrom = 10;
    options.faults.lateCount = 1;
    StartInBootloader(options);
    ASSERT_TRUE(Connect());
    const Bytes image = Image(8);
    ASSERT_EQ(flasher.WriteMemory(kFlash, image.data(), 8), Stm32NoError);
    const Bytes other = {0x03, 0x0A, 0x55, 0x18, 0x1F, 0x26, 0x2D, 0x34};
    EXPECT_FALSE(flasher.ProgramPage(other.data(), 8, kFlash));
    EXPECT_EQ(Occurrences(simulator->ReceivedBytes(), {0x31, 0xCE, 0x08, 0x00, 0x00, 0x00, 0x08}), 2u);
    EXPECT_EQ(flasher.LastFailure().Text(),
        "writing at address 0x08000000: the flash already holds 0x11 there where the image has 0x55 (not erased)");
    EXPECT_EQ(Read(kFlash, 8), image);
}

// A bootloader left collecting a Write Memory block swallows start bytes;
// connecting to one that runs already completes the block with fillers it
// refuses, and finds it.
TEST_F(BootloaderClient, ConnectFindsABootloaderStillCollectingABlock)
{
    StartInBootloader(BootloaderOptions{});
    ASSERT_TRUE(Connect());
    const Bytes command = {0x31, 0xCE, 0x08, 0x00, 0x00, 0x00, 0x08};
    ASSERT_TRUE(port.Write(command.data(), static_cast<std::uint32_t>(command.size())));
    std::uint8_t acks[2] = {};
    ASSERT_EQ(port.Read(acks, 2, 1000), 2u);
    Stm32Flasher fresh{&port};
    const Stm32Device* device = nullptr;
    Stm32BootloaderStatus status;
    EXPECT_FALSE(fresh.Connect(device, status)); // start bytes alone are swallowed
    EXPECT_TRUE(fresh.Connect(device, status, 0, true));
    EXPECT_EQ(simulator->ReadMemory(kFlash, 256), Bytes(256, 0xFF));
}

TEST_F(BootloaderClient, ReadoutProtectionIsNamedAndLiftingItErasesTheFlash)
{
    BootloaderOptions options;
    options.readProtected = true;
    StartInBootloader(options);
    ASSERT_TRUE(Connect());
    EXPECT_NE(flasher.EraseMemory(0, 1), Stm32NoError);
    EXPECT_EQ(flasher.LastFailure().Text(),
        "erasing from address 0x08000000: the chip's read-out protection is on; lifting it erases the whole flash");
    // Refused at once: no futile retries.
    EXPECT_EQ(Occurrences(simulator->ReceivedBytes(), {0x44, 0xBB}), 1u);
    ASSERT_TRUE(flasher.LiftReadoutProtection(2000));
    EXPECT_FALSE(simulator->IsReadoutProtected());
    EXPECT_EQ(Read(kFlash, 4), Bytes(4, 0xFF));
    const Bytes image = Image(8);
    EXPECT_TRUE(flasher.ProgramPage(image.data(), 8, kFlash));
}

}  // namespace
}  // namespace corvane
