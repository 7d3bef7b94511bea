// corvane flash and verify against the simulated bootloader.
#include <future>
#include <thread>

#include "serial/serial_port.h"
#include "tests/cli/cli_fixture.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

TEST_F(FlashTest, FlashShowsTheDeviceProgressesAndEndsVerified)
{
    StartReader();
    const std::string image = WriteImage(700);
    const ProcessResult result = Corvane({"flash", image});
    ASSERT_EQ(result.exitCode, 0) << result.err << result.out;
    EXPECT_NE(result.out.find("Device ID: 0x0435 ("), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Bootloader Version: 3.1\n"), std::string::npos);
    EXPECT_NE(result.out.find("Flash: Start address: 0x08000000\n"), std::string::npos);
    EXPECT_NE(result.out.find("Programming: 100%\n"), std::string::npos);
    EXPECT_NE(result.out.find("Verifying: 100%\n"), std::string::npos);
    char crc[64];
    std::snprintf(crc, sizeof crc, "(Firmware CRC: 0x%08X)", simulator->FirmwareCrc());
    EXPECT_NE(result.out.find(crc), std::string::npos) << result.out;
    EXPECT_NE(simulator->FirmwareCrc(), 0x1234u);

    // The same image verifies; another one does not.
    EXPECT_EQ(Corvane({"verify", image}).exitCode, 0);
    const ProcessResult other = Corvane({"verify", WriteImage(701)});
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_EQ(other.err, "corvane: Failed to verify binary image on Corvane LX.\n");
}

TEST_F(FlashTest, RefusalsComeBeforeAnythingIsErased)
{
    StartReader();
    ProcessResult result = Corvane({"flash", WriteImage(262148)});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "corvane: Program (size: 262148) will not fit in device flash (size: 262144).\n");
    // Nothing was erased: the reader runs its old firmware again.
    EXPECT_NE(Corvane({"config", "get"}).out.find("Firmware CRC: 0x00001234\n"), std::string::npos);

    result = Corvane({"flash", portMap.Directory() + "/missing.bin"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
        "corvane: Unable to file file: " + portMap.Directory() + "/missing.bin, reason: No such file or directory.\n");
}

TEST_F(FlashTest, ASilentBootloaderFailsToConnect)
{
    ReaderSimulatorOptions options;
    options.bootloader.faults.silentStarts = 100;
    StartReader(options);
    const ProcessResult result = Corvane({"flash", WriteImage(64)});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "corvane: Failed to connect to Corvane LX.\n");
}

} // namespace
