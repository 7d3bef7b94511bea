// The bootloader client (Stm32Flasher on a SerialPort) against the simulated
// reader's bootloader: every variant of the command set it can offer, and
// each injected fault as the client meets it.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace corvane
