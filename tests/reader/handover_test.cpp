// The reader handed over to its bootloader, programmed, verified and handed
// back, against the simulated reader: the re-program sequence end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "flasher/stm32_flasher.h"
#include "reader/halvern_lx_interface.h"
#include "serial/port_map.h"
#include "tests/common/temp_port_map.h"
#include "tests/common/trace_capture.h"
#include "tools/sim/reader_simulator.h"

using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

// Runs a HalvernLxInterface session against a simulated reader registered as port 204.
// ConnectToReader or ConnectToBootloader brings the line to the bootloader, ProgramReader and
// VerifyProgram work on the image loaded beforehand, and DisconnectFromReader gives the line back
// at the settings it was opened with. The tests judge a run by the session's state, the captured
// trace, the bytes the simulator heard and the firmware CRC the reader reports afterwards. That
// report is only received while Poll runs.
const std::string kPortName = "USB Serial Port (COM204)";

// The i / 251 term makes neighbouring 256-byte blocks differ, since i * 7 alone repeats every 256
// bytes: byte 0 is 0, but byte 256 is 1793 & 0xFF = 1. A block written at its neighbour's address
// therefore shows up.
std::vector<std::uint8_t> Image(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

// The firmware CRC the reader reports after running an image: the CRC-32 of
// the flash up to the last byte written, padded with 0xFF to whole words.
std::uint32_t FirmwareCrcOf(std::vector<std::uint8_t> image)
{
    // Rounds up to whole words: 5 bytes become 8, 1001 become 1004, and 1000 stay. The parameter
    // is a copy, so the caller's image keeps its size.
    image.resize((image.size() + 3) / 4 * 4, 0xFF);
    return Stm32Flasher::ComputeCrc(0xFFFFFFFF, image.data(), static_cast<std::uint32_t>(image.size()));
}

// ASSERT macros return from the function they stand in without a value, so the helpers that use
// them return void, while those with a result use EXPECT. An ASSERT that fails in a helper ends
// the helper, not the test.
class HandOverTest : public ::testing::Test {
protected:
    // The simulator has to run first because its path is what gets registered, and the port must
    // be registered before the session can open it by name. The options are read at construction,
    // so faults must be set before this call.
    void StartReader(ReaderSimulatorOptions options = {})
    {
        simulator = std::make_unique<ReaderSimulator>(options);
        ASSERT_TRUE(simulator->Start());
        ASSERT_TRUE(RegisterPort(204, simulator->SlavePath(), kPortName));
        std::string error;
        ASSERT_TRUE(session.OpenSerialPort("HandOverTest", kPortName, 57600, error)) << error;
        ASSERT_TRUE(Poll([&] { return session.IsConnectedToApp(); }));
        // The simulated reader starts its bootloader at once.
        session.SetBootloaderStartPause(kSimulatorStartMs);
    }

    // Stands in for the real reader's five seconds to keep the runs short; a test about that wait
    // has to set the long pause again after StartReader.
    static constexpr std::uint32_t kSimulatorStartMs = 200;

    void LoadImage(const std::vector<std::uint8_t>& image)
    {
        const std::string path = portMap.Directory() + "/image.bin";
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before LoadProgramFile reads it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                    static_cast<std::streamsize>(image.size()));
        std::string error;
        ASSERT_TRUE(session.LoadProgramFile(path, error)) << error;
    }

    // Services the port and empties the message queue about every 10 ms until done holds, or gives
    // false after the timeout. The condition runs on the calling thread after the queue is empty,
    // so it may read lastConfiguration without a lock.
    bool Poll(const std::function<bool()>& done, int timeoutMs = 5000)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            std::string text;
            session.CheckSerialPort(text);
            ReaderMessage message;
            while (session.PopReceivedMessage(message)) {
                if (auto* current = std::get_if<CurrentConfigurationMessage>(&message)) {
                    lastConfiguration = *current;
                }
            }
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The re-program dialog's sequence: hand over on this thread, then the
    // worker's program, verify and hand back on another.
    bool ProgramAndVerify(ProgrammingProgress& progress)
    {
        const Stm32Device* device = nullptr;
        Stm32BootloaderStatus status;
        std::string error;
        // A failed hand-over returns before progress is touched, so in that case progress says
        // nothing about the run.
        if (!session.ConnectToReader(device, status, error)) {
            return false;
        }
        EXPECT_NE(device, nullptr);
        EXPECT_EQ(status.version, 0x31);
        bool verified = false;
        std::thread worker([&] {
            std::string workerError;
            progress.Reset(false);
            // When programming fails the worker leaves without handing the reader back. Tests of
            // such failures rely on this and call DisconnectFromReader themselves.
            if (!session.ProgramReader(workerError, progress, false)) {
                return;
            }
            progress.Reset(true);
            verified = session.VerifyProgram(workerError, progress, true);
            session.DisconnectFromReader(true, workerError);
        });
        // The worker holds references to locals of this function, so it must have ended before the
        // return; the join also makes its write to verified visible here.
        worker.join();
        return verified;
    }

    // After a run, the reader answers in its application again.
    std::uint32_t ReportedFirmwareCrc()
    {
        // Cleared first, or a configuration received before the run would satisfy the poll and its
        // old CRC would be returned.
        lastConfiguration.reset();
        session.RequestConfiguration();
        EXPECT_TRUE(Poll([&] { return lastConfiguration.has_value(); }));
        // Without an answer the result is 0; the EXPECT above has already recorded the failure by
        // then.
        return lastConfiguration ? lastConfiguration->GetFirmwareCrc() : 0;
    }

    void TearDown() override
    {
        if (HasFailure()) {  // the end of the trace tells what went wrong
            const auto units = trace.Units();
            // Prints at most the last 40 units: of 100, those from index 60 on. The comparison
            // keeps the unsigned subtraction from wrapping when there are fewer.
            for (std::size_t i = units.size() > 40 ? units.size() - 40 : 0; i < units.size(); ++i) {
                std::fprintf(stderr, "%s", units[i].c_str());
            }
            std::fprintf(stderr, "\n");
        }
    }

    // Members are destroyed in reverse order, so the session goes before the simulator it talks
    // to, and the trace capture outlives both.
    corvane::testing::TempPortMap portMap;
    corvane::testing::TraceCapture trace;
    std::unique_ptr<ReaderSimulator> simulator;
    HalvernLxInterface session;
    std::optional<CurrentConfigurationMessage> lastConfiguration;
};

TEST_F(HandOverTest, SmallImagesAreWrittenVerifiedAndRun)
{
    StartReader();
    // One reader and one session serve all three sizes, so each later pass also proves that the
    // hand-back before it left both usable. 5 bytes do not fill a word, and 1000 end in a partial
    // block of 232.
    for (std::size_t size : {std::size_t{5}, std::size_t{1000}, std::size_t{0}}) {
        SCOPED_TRACE(size);
        const auto image = Image(size);
        LoadImage(image);
        ProgrammingProgress progress;
        ASSERT_TRUE(ProgramAndVerify(progress));
        EXPECT_TRUE(progress.IsFinished());
        EXPECT_FALSE(progress.IsFailed());
        // Only Open, because the application has not answered since the hand-back; the
        // configuration reply fetched below moves the state on to ConnectedToApp.
        EXPECT_EQ(session.GetState(), ReaderState::Open);
        EXPECT_EQ(session.Port().GetBaudRate(), 57600u);
        EXPECT_EQ(session.Port().GetParity(), kParityNone);
        if (size != 0) {
            EXPECT_EQ(ReportedFirmwareCrc(), FirmwareCrcOf(image));
            EXPECT_EQ(session.GetState(), ReaderState::ConnectedToApp);
        }
    }
    EXPECT_TRUE(trace.Contains("HalvernLxInterface::ProgramReader() - Changing State from: Connected To App to "
                               "Connected To Bootloader."));
    // The switch command is written directly, not through the transmit queue.
    EXPECT_FALSE(trace.Contains("Sending SwitchToBootloaderMessage"));
    const auto heard = simulator->ReceivedBytes();
    const std::uint8_t switchFrame[] = {0x10, 0x04, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00};
    // The simulator keeps all it has heard, other traffic included, so the frame is searched for
    // rather than compared at a fixed place.
    EXPECT_NE(std::search(heard.begin(), heard.end(), std::begin(switchFrame), std::end(switchFrame)), heard.end());
}

// A real reader needs five seconds to restart into its bootloader: nothing
// is sent to it before they have passed.
TEST_F(HandOverTest, ThePacedHandOverGivesTheReaderItsRestartTime)
{
    StartReader();
    // Has to follow StartReader, which sets the short pause.
    session.SetBootloaderStartPause(HalvernLxInterface::kBootloaderStartMs);
    LoadImage(Image(16));
    const Stm32Device* device = nullptr;
    Stm32BootloaderStatus status;
    std::string error;
    const auto start = Clock::now();
    ASSERT_TRUE(session.ConnectToReader(device, status, error)) << error;
    // The bound is written out instead of using the constant, so that shortening the constant
    // fails this test.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(5000));
    EXPECT_EQ(session.GetState(), ReaderState::ConnectedToBootloader);
}

TEST_F(HandOverTest, AnImageTooLargeForTheChipIsRefusedBeforeAnyErase)
{
    StartReader();
    // One word more than the 262144 bytes of flash, the smallest excess in whole words.
    LoadImage(Image(262148));
    ProgrammingProgress progress;
    EXPECT_FALSE(ProgramAndVerify(progress));
    EXPECT_TRUE(progress.IsFailed());
    EXPECT_TRUE(trace.Contains("Program (size: 262148) will not fit in device flash (size: 262144)."));
    EXPECT_FALSE(trace.Contains("Stm32Flasher::EraseMemory"));
    std::string error;
    // The refused run left the reader in its bootloader, and the application must run again before
    // it can report its CRC.
    session.DisconnectFromReader(true, error);
    EXPECT_EQ(ReportedFirmwareCrc(), 0x1234u);  // the old firmware runs on
}

TEST_F(HandOverTest, ANackedBlockIsWrittenAgain)
{
    ReaderSimulatorOptions options;
    options.bootloader.faults.nackWrite = 2;
    // The second block is refused twice and goes through on the third and last try; a repeat of 3
    // would fail the run, as AFailedRunHandedBackCanBeRepeated shows.
    options.bootloader.faults.nackWriteRepeat = 2;
    StartReader(options);
    const auto image = Image(1000);
    LoadImage(image);
    ProgrammingProgress progress;
    ASSERT_TRUE(ProgramAndVerify(progress));
    EXPECT_FALSE(progress.IsFailed());
    EXPECT_EQ(ReportedFirmwareCrc(), FirmwareCrcOf(image));
}

TEST_F(HandOverTest, ACorruptReadBackFailsOnePassAndALaterPassSucceeds)
{
    ReaderSimulatorOptions options;
    options.bootloader.faults.corruptRead = 1;
    StartReader(options);
    LoadImage(Image(600));
    ProgrammingProgress progress;
    EXPECT_TRUE(ProgramAndVerify(progress));
    // A failed pass stays marked in progress even though a later pass verified the image, so the
    // result of VerifyProgram decides, not IsFailed.
    EXPECT_TRUE(progress.IsFailed());
    EXPECT_TRUE(progress.IsFinished());
    EXPECT_TRUE(trace.Contains("Stm32Flasher::Verify() - Failed to verify block 0 at address: 0x08000000."));
}

TEST_F(HandOverTest, AReaderInItsBootloaderIsReachedDirectlyAndStartedOnceVerified)
{
    ReaderSimulatorOptions options;
    options.startInBootloader = true;
    // StartReader is of no use here: it waits for the application to answer, and this reader
    // starts in its bootloader.
    simulator = std::make_unique<ReaderSimulator>(options);
    ASSERT_TRUE(simulator->Start());
    ASSERT_TRUE(RegisterPort(204, simulator->SlavePath(), kPortName));
    std::string error;
    ASSERT_TRUE(session.OpenSerialPort("HandOverTest", kPortName, 57600, error)) << error;
    const auto image = Image(600);
    LoadImage(image);

    const Stm32Device* device = nullptr;
    Stm32BootloaderStatus status;
    ASSERT_TRUE(session.ConnectToBootloader(device, status, error)) << error;
    // Compares addresses, not contents: the session must hand out the same device entry that
    // FindDevice returns.
    EXPECT_EQ(device, FindDevice(0x435));
    EXPECT_EQ(session.GetState(), ReaderState::ConnectedToBootloader);
    EXPECT_EQ(session.Port().GetParity(), kParityEven);
    // No switch request, no configuration request: the start byte came first.
    const auto heard = simulator->ReceivedBytes();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0], 0x7F);

    ProgrammingProgress progress;
    std::thread worker([&] {
        std::string workerError;
        // An ASSERT in this lambda ends only the worker, so a failed write skips the verification
        // and the hand-back, and the CRC check after the join fails as well.
        ASSERT_TRUE(session.ProgramReader(workerError, progress, false));
        progress.Reset(true);
        ASSERT_TRUE(session.VerifyProgram(workerError, progress, true));
        // Passes false, as a cancelled run does, yet the CRC reported below shows the new image
        // running: a verified program has been started without asking for it here.
        session.DisconnectFromReader(false, workerError);
    });
    worker.join();
    EXPECT_EQ(ReportedFirmwareCrc(), FirmwareCrcOf(image));
}

TEST_F(HandOverTest, AStopRequestEndsTheHandOverBeforeAnyStartByte)
{
    StartReader();
    LoadImage(Image(16));
    // Set before the hand-over begins, so the request is already there at the first look at the
    // flag.
    std::atomic<bool> stop{true};
    session.SetStopFlag(&stop);
    const Stm32Device* device = nullptr;
    Stm32BootloaderStatus status;
    std::string error;
    EXPECT_FALSE(session.ConnectToReader(device, status, error));
    // The session is a fixture member and outlives the local flag, so its pointer must be taken
    // back before the test ends.
    session.SetStopFlag(nullptr);
    EXPECT_EQ(session.GetBootloaderFailure().Text(), "connecting to the bootloader: interrupted");
    EXPECT_EQ(session.Port().GetParity(), kParityNone);
    // The switch request is on the line when the call returns; the simulator
    // reads it when it is next scheduled.
    const std::uint8_t switchFrame[] = {0x10, 0x04, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00};
    std::vector<std::uint8_t> heard;
    const auto switchHeard = [&] {
        heard = simulator->ReceivedBytes();
        return std::search(heard.begin(), heard.end(), std::begin(switchFrame), std::end(switchFrame)) != heard.end();
    };
    // The time limit turns a frame that never arrives into a failed assertion instead of an
    // endless loop.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!switchHeard() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto switchAt = std::search(heard.begin(), heard.end(), std::begin(switchFrame), std::end(switchFrame));
    ASSERT_NE(switchAt, heard.end());
    // Only bytes after the switch frame count, since the start byte would follow it. The assertion
    // above guarantees a valid place to search from.
    EXPECT_EQ(std::find(switchAt, heard.end(), 0x7F), heard.end());
}

TEST_F(HandOverTest, ASilentBootloaderLeavesThePortAtTheOpenedSettings)
{
    ReaderSimulatorOptions options;
    options.bootloader.faults.silentStarts = 100;
    StartReader(options);
    LoadImage(Image(16));
    const Stm32Device* device = nullptr;
    Stm32BootloaderStatus status;
    std::string error = "untouched";
    EXPECT_FALSE(session.ConnectToReader(device, status, error));
    // A bootloader that does not answer leaves the error text alone, so callers cannot tell this
    // failure by an empty or filled string; the return value tells it.
    EXPECT_EQ(error, "untouched");
    // The state from before the attempt comes back, unlike after DisconnectFromReader, which
    // leaves the session merely Open.
    EXPECT_EQ(session.GetState(), ReaderState::ConnectedToApp);
    EXPECT_TRUE(session.IsPortOpen());
    EXPECT_EQ(session.Port().GetBaudRate(), 57600u);
    EXPECT_EQ(session.Port().GetParity(), kParityNone);
    EXPECT_TRUE(trace.Contains(" HalvernLxInterface::ConnectToReader() - Restoring serial port configuration.\n"));
    EXPECT_FALSE(session.HasBootloaderDevice());
}

TEST_F(HandOverTest, AFailedRunHandedBackCanBeRepeated)
{
    ReaderSimulatorOptions options;
    options.bootloader.faults.nackWrite = 1;
    options.bootloader.faults.nackWriteRepeat = 3;  // the first block fails all three tries
    StartReader(options);
    const auto image = Image(300);
    LoadImage(image);
    ProgrammingProgress progress;
    EXPECT_FALSE(ProgramAndVerify(progress));
    EXPECT_TRUE(progress.IsFailed());
    EXPECT_TRUE(session.HasBootloaderDevice());

    // Cancel: the line goes back to the application's settings without a restart.
    std::string error;
    session.DisconnectFromReader(false, error);
    EXPECT_EQ(session.GetState(), ReaderState::Open);
    EXPECT_FALSE(session.HasBootloaderDevice());

    // The reader is still in its bootloader; a new run reaches it again.
    ProgrammingProgress again;
    ASSERT_TRUE(ProgramAndVerify(again));
    EXPECT_FALSE(again.IsFailed());
    // The bootloader had its start byte in the first run and answers another one with a NACK; the
    // flasher takes that as proof that it is listening.
    EXPECT_TRUE(trace.Contains("Stm32Flasher::SendInitSequence() - Init attempt was NACK-ed, presume initialized."));
    EXPECT_EQ(ReportedFirmwareCrc(), FirmwareCrcOf(image));
}

TEST_F(HandOverTest, ALineThatGoesDeadMidImageFailsTheRunAndClosesThePort)
{
    ReaderSimulatorOptions options;
    // 1500 bytes make six blocks, so the line dies with four still to be written.
    options.bootloader.faults.vanishAfterWrites = 2;
    StartReader(options);
    LoadImage(Image(1500));
    session.Suspend();
    // The window's timer keeps asking about the port while the worker runs.
    std::atomic<bool> done{false};
    std::atomic<int> closedSeen{0};
    // No ASSERT may stand between here and the join: leaving the test with a joinable thread would
    // end the whole program through std::terminate.
    std::thread window([&] {
        while (!done) {
            if (session.IsSuspended() && !session.IsPortOpen()) {
                ++closedSeen;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    ProgrammingProgress progress;
    const bool verified = ProgramAndVerify(progress);
    // The window's next tick, after the worker has given up, sees it too.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    done = true;
    window.join();
    session.Resume();
    EXPECT_FALSE(verified);
    EXPECT_TRUE(progress.IsFailed());
    EXPECT_FALSE(session.IsPortOpen());
    EXPECT_GT(closedSeen.load(), 0);
    EXPECT_TRUE(trace.Contains("SerialPort::Close() - Device gone on: " + kPortName + ", closing.\n"));
}

// A fast hand-over: no fixed pause, start bytes at the chosen speed until
// the bootloader answers, no pauses between blocks, and the image verified by
// the bootloader's checksum where it offers one.
TEST_F(HandOverTest, AFastHandOverSpeaksAtTheChosenSpeedAndVerifiesByChecksum)
{
    ReaderSimulatorOptions options;
    options.bootloader.checksumCommand = true;
    StartReader(options);
    const auto image = Image(1001);
    LoadImage(image);
    // Both settings must be made before ConnectToReader, which uses them for the start bytes.
    session.SetFastUpdate(true);
    session.SetBootloaderBaudRate(115200);
    const Stm32Device* device = nullptr;
    Stm32BootloaderStatus status;
    std::string error;
    const auto start = Clock::now();
    ASSERT_TRUE(session.ConnectToReader(device, status, error));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(HalvernLxInterface::kBootloaderStartMs));
    EXPECT_EQ(session.Port().GetBaudRate(), 115200u);
    EXPECT_EQ(session.Port().GetParity(), kParityEven);
    // Asks the simulator's end of the line too, so the speed was really changed and not just noted
    // in the session.
    EXPECT_EQ(simulator->LineSpeed(), 115200u);

    ProgrammingProgress progress;
    std::thread worker([&] {
        std::string workerError;
        ASSERT_TRUE(session.ProgramReader(workerError, progress, false));
        progress.Reset(true);
        ASSERT_TRUE(session.VerifyProgram(workerError, progress, true, VerifyMethod::Auto));
        session.DisconnectFromReader(false, workerError);
    });
    worker.join();
    EXPECT_TRUE(trace.Contains("Stm32Flasher::VerifyChecksum() - Verifying programming by checksum."));
    // Auto must settle for the checksum alone here; a read-back on top of it would give away the
    // time saved.
    EXPECT_FALSE(trace.Contains("Stm32Flasher::Verify() - Verifying programming."));
    EXPECT_EQ(session.Port().GetBaudRate(), 57600u);
    EXPECT_EQ(ReportedFirmwareCrc(), FirmwareCrcOf(image));
}

// One row pairs what the bootloader offers with the method asked for. byChecksum names the way
// chosen, even if it cannot be carried out, as in the last row.
struct VerifyMethodCase {
    const char* name;
    bool checksumOffered;
    VerifyMethod method;
    bool verified;
    bool byChecksum; // the verification asked the bootloader for its checksum
    const char* traced; // the verification that ran
};

void PrintTo(const VerifyMethodCase& c, std::ostream* out)
{
    *out << c.name;
}

// HandOverTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class VerifyMethodTest : public HandOverTest, public ::testing::WithParamInterface<VerifyMethodCase> { };

// Against a reader in its bootloader, reached directly.
TEST_P(VerifyMethodTest, ChecksumWhereOfferedReadBackElsewhere)
{
    const VerifyMethodCase& c = GetParam();
    ReaderSimulatorOptions options;
    options.startInBootloader = true;
    options.bootloader.checksumCommand = c.checksumOffered;
    simulator = std::make_unique<ReaderSimulator>(options);
    ASSERT_TRUE(simulator->Start());
    ASSERT_TRUE(RegisterPort(204, simulator->SlavePath(), kPortName));
    std::string error;
    ASSERT_TRUE(session.OpenSerialPort("HandOverTest", kPortName, 57600, error)) << error;
    LoadImage(Image(600));
    session.SetFastUpdate(true);
    const Stm32Device* device = nullptr;
    Stm32BootloaderStatus status;
    ASSERT_TRUE(session.ConnectToBootloader(device, status, error)) << error;
    EXPECT_EQ(session.BootloaderOffersChecksum(), c.checksumOffered);
    ProgrammingProgress progress;
    ASSERT_TRUE(session.ProgramReader(error, progress, false));
    progress.Reset(true);
    // Drops what connecting and programming sent, so the searches below see the verification's
    // bytes only.
    simulator->ClearReceivedBytes();
    EXPECT_EQ(session.VerifyProgram(error, progress, false, c.method), c.verified);
    EXPECT_TRUE(trace.Contains(c.traced));
    const auto heard = simulator->ReceivedBytes();
    // A bootloader command goes out followed by its complement: 0xA1 with 0x5E, and 0x11 with
    // 0xEE.
    const std::uint8_t checksum[] = {0xA1, 0x5E};
    const std::uint8_t read[] = {0x11, 0xEE};
    // Where the checksum is demanded but not offered, verified is false and byChecksum true, so
    // neither command may appear on the line: the flasher gives up without sending it and without
    // falling back to reading.
    EXPECT_EQ(std::search(heard.begin(), heard.end(), std::begin(checksum), std::end(checksum)) != heard.end(),
        c.byChecksum && c.verified);
    EXPECT_EQ(std::search(heard.begin(), heard.end(), std::begin(read), std::end(read)) != heard.end(), !c.byChecksum);
}

INSTANTIATE_TEST_SUITE_P(Methods, VerifyMethodTest,
    ::testing::Values(VerifyMethodCase{"auto_with_checksum", true, VerifyMethod::Auto, true, true,
                          "Stm32Flasher::VerifyChecksum() - Program verification complete."},
        VerifyMethodCase{"auto_without_checksum", false, VerifyMethod::Auto, true, false,
            "Stm32Flasher::Verify() - Program verification complete."},
        VerifyMethodCase{"read_back_with_checksum", true, VerifyMethod::ReadBack, true, false,
            "Stm32Flasher::Verify() - Program verification complete."},
        VerifyMethodCase{"checksum_without_checksum", false, VerifyMethod::Checksum, false, true,
            "Error: CRC command not implemented in bootloader."}),
    [](const ::testing::TestParamInfo<VerifyMethodCase>& info) { return std::string(info.param.name); });

// A whole flash: every page erased, 1024 blocks written and read back. In
// fast mode, so the run takes seconds rather than the minutes of the 100 ms
// pauses after each block (the paced run is the flash benchmark's).
TEST_F(HandOverTest, AnImageThatFillsTheWholeFlash)
{
    StartReader();
    // Exactly the flash size, 1024 blocks of 256 bytes, and so the largest image that fits; the
    // refused one is four bytes longer.
    const auto image = Image(262144);
    LoadImage(image);
    session.SetFastUpdate(true);
    ProgrammingProgress progress;
    ASSERT_TRUE(ProgramAndVerify(progress));
    EXPECT_FALSE(progress.IsFailed());
    EXPECT_EQ(progress.ProgressPercent(), 100);
    EXPECT_EQ(ReportedFirmwareCrc(), FirmwareCrcOf(image));
}

TEST(HandOverStates, OperationsOutsideTheirStates)
{
    corvane::testing::TraceCapture trace;
    HalvernLxInterface session;
    const Stm32Device* device = nullptr;
    Stm32BootloaderStatus status;
    std::string error;
    EXPECT_FALSE(session.ConnectToReader(device, status, error));
    // Refused for its state, the hand-over leaves the error empty, whereas programming and
    // verifying each name themselves in theirs.
    EXPECT_EQ(error, "");
    ProgrammingProgress progress;
    EXPECT_FALSE(session.ProgramReader(error, progress, false));
    EXPECT_EQ(error, "HalvernLxInterface::ProgramReader() - Not connected to device.");
    EXPECT_FALSE(session.VerifyProgram(error, progress, false));
    EXPECT_EQ(error, "HalvernLxInterface::VerifyProgram() - Not connected to device.");

    EXPECT_FALSE(session.LoadProgramFile("/nonexistent/firmware.bin", error));
    EXPECT_EQ(error, "Unable to file file: /nonexistent/firmware.bin, reason: No such file or directory.");
    EXPECT_FALSE(session.IsProgramLoaded());
    std::string path = "unchanged";
    EXPECT_FALSE(session.GetProgramPathname(path));
    // A getter that fails must leave the caller's string as it was.
    EXPECT_EQ(path, "unchanged");
}

}  // namespace

// The re-program dialog's hand-over also reaches a reader whose bootloader
// runs already (an update cut short): the window's Find Reader sends the
// user there to finish the update.
TEST_F(HandOverTest, TheHandOverReachesABootloaderThatRunsAlready)
{
    ReaderSimulatorOptions options;
    options.startInBootloader = true;
    simulator = std::make_unique<ReaderSimulator>(options);
    ASSERT_TRUE(simulator->Start());
    ASSERT_TRUE(RegisterPort(204, simulator->SlavePath(), kPortName));
    std::string error;
    ASSERT_TRUE(session.OpenSerialPort("HandOverTest", kPortName, 57600, error)) << error;
    // StartReader normally sets this pause, but it cannot be used with a reader whose application
    // is not running.
    session.SetBootloaderStartPause(kSimulatorStartMs);
    const Stm32Device* device = nullptr;
    Stm32BootloaderStatus status;
    ASSERT_TRUE(session.ConnectToReader(device, status, error)) << error;
    // The same device and state as ConnectToBootloader gives, although this call goes by way of
    // the switch to the bootloader.
    EXPECT_EQ(device, FindDevice(0x435));
    EXPECT_EQ(session.GetState(), ReaderState::ConnectedToBootloader);
}
