// The reader session's hand-over of the reader to its STM32 bootloader, the
// program image it writes, and the way back to the reader's application.
#include <algorithm>
#include <chrono>
#include <thread>

#include "flasher/program_image_format.h"
#include "flasher/vector_table_check.h"
#include "reader/halvern_lx_interface.h"
#include "support/debug_trace.h"
#include "support/error_text.h"

namespace corvane {

namespace {

// How often the hand-over's pause looks for a stop request.
constexpr std::uint32_t kStopPollMs = 50;

} // namespace

// Takes the reader from its application to its bootloader: sends the switch command, waits for the
// chip to start again, changes the line's settings and lets the flasher connect. The lock is held
// throughout, pause included, so other calls that take it wait. errorText is set only when the
// port's settings cannot be changed.
bool HalvernLxInterface::ConnectToReader(const Stm32Device*& stm32Device,
                                         Stm32BootloaderStatus& stm32BootloaderStatus, std::string& errorText)
{
    MutexLock guard(&lock, Mutex::kInfinite);
    // This path leaves stm32Device and the status untouched; GetBootloaderDevice asks the flasher
    // for them.
    if (state == ReaderState::ConnectedToBootloader) {
        DebugTrace(true, " HalvernLxInterface::ConnectToReader() - Already connected to bootloader.");
        return true;
    }
    if (state == ReaderState::Unopened) {
        return false;
    }
    DebugTrace(true, " HalvernLxInterface::ConnectToReader() - Current state: %s.", ReaderStateName(state));
    const SwitchToBootloaderMessage switchMessage;
    // The application is still listening at its own settings, so the command must go out before
    // the speed and parity change.
    if (!port.Write(switchMessage.Data(), static_cast<std::uint32_t>(switchMessage.FrameSize()))) {
        return false;
    }
    // The state changes as soon as the command is written, ahead of any answer. If Connect fails
    // below, restoring the line's settings moves it on to ConnectedToApp.
    ChangeState("HalvernLxInterface::ProgramReader()", ReaderState::ConnectedToBootloader);
    DebugTrace(true, " HalvernLxInterface::ConnectToReader() - Sent \"Switch to Bootloader\" command.");
    // The pause ends early on a stop request; the bootloader client then
    // stops at once as well. A fast update starts sending start bytes at
    // once instead, for as long as the pause would have lasted.
    for (std::uint32_t paused = 0; !fastUpdate && paused < bootloaderStartMs && !stm32Flasher.StopRequested();
         paused += kStopPollMs) {
        // The last slice is cut to what is left: a pause of 120 ms sleeps 50, 50 and 20. The
        // subtraction cannot wrap, because the loop runs only while paused is below
        // bootloaderStartMs.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kStopPollMs, bootloaderStartMs - paused)));
    }

    std::uint32_t error = 0;
    // The STM32 serial bootloader talks with even parity, while the application's line has none.
    if (!port.ChangeBaudRateAndParity("HalvernLxInterface::ConnectToReader", bootloaderBaudRate, kParityEven, error)) {
        errorText = "HalvernLxInterface::ConnectToReader() - Unable to change serial port settings.";
        return false;
    }
    // The last argument is 0 in a normal update because the pause above has already given the chip
    // its time.
    if (stm32Flasher.Connect(stm32Device, stm32BootloaderStatus, fastUpdate ? bootloaderStartMs : 0)) {
        ChangeState("HalvernLxInterface::ConnectToReader()", ReaderState::ConnectedToBootloader);
        DebugTrace(true, " HalvernLxInterface::ConnectToReader() - Connected to bootloader.");
        return true;
    }
    DebugTrace(true, " HalvernLxInterface::ConnectToReader() - Restoring serial port configuration.\n");
    if (port.ChangeBaudRateAndParity("HalvernLxInterface::ProgramReader()", openedBaudRate, kParityNone, error)) {
        ChangeState("HalvernLxInterface::DisconnectFromReader", ReaderState::ConnectedToApp);
    } else {
        errorText = "HalvernLxInterface::ProgramReader() - Unable to change serial port settings.";
    }
    return false;
}

// For a chip that is already in its bootloader: no switch command is sent and there is no pause,
// only the change of line settings and the connect. After a failed connect the state returns to
// Open, not to ConnectedToApp as in ConnectToReader, because no application was spoken to.
bool HalvernLxInterface::ConnectToBootloader(
    const Stm32Device*& stm32Device, Stm32BootloaderStatus& stm32BootloaderStatus, std::string& errorText)
{
    MutexLock guard(&lock, Mutex::kInfinite);
    if (state == ReaderState::ConnectedToBootloader) {
        DebugTrace(true, " HalvernLxInterface::ConnectToBootloader() - Already connected to bootloader.");
        return true;
    }
    if (state == ReaderState::Unopened) {
        return false;
    }
    DebugTrace(true, " HalvernLxInterface::ConnectToBootloader() - Current state: %s.", ReaderStateName(state));
    std::uint32_t error = 0;
    if (!port.ChangeBaudRateAndParity(
            "HalvernLxInterface::ConnectToBootloader", bootloaderBaudRate, kParityEven, error)) {
        errorText = "HalvernLxInterface::ConnectToBootloader() - Unable to change serial port settings.";
        return false;
    }
    ChangeState("HalvernLxInterface::ConnectToBootloader()", ReaderState::ConnectedToBootloader);
    if (stm32Flasher.Connect(stm32Device, stm32BootloaderStatus, 0, true)) {
        DebugTrace(true, " HalvernLxInterface::ConnectToBootloader() - Connected to bootloader.");
        return true;
    }
    DebugTrace(true, " HalvernLxInterface::ConnectToBootloader() - Restoring serial port configuration.");
    if (port.ChangeBaudRateAndParity("HalvernLxInterface::ConnectToBootloader()", openedBaudRate, kParityNone, error)) {
        ChangeState("HalvernLxInterface::ConnectToBootloader()", ReaderState::Open);
    } else {
        errorText = "HalvernLxInterface::ConnectToBootloader() - Unable to change serial port settings.";
    }
    return false;
}

void HalvernLxInterface::DisconnectFromReader(bool restartDevice, std::string& errorText)
{
    // Runs on the programming thread while the window's timer asks whether
    // the port is open: re-opening the port must not race with that.
    MutexLock guard(&lock, Mutex::kInfinite);
    DebugTrace(true, "HalvernLxInterface::DisconnectFromReader() - Current State: %s.", ReaderStateName(state));
    // The restart goes to the bootloader, so it has to come before the line leaves the
    // bootloader's settings and before the flasher forgets the device.
    if (restartDevice) {
        stm32Flasher.RestartDevice();
    }
    std::uint32_t error = 0;
    if (port.ChangeBaudRateAndParity("HalvernLxInterface::DisconnectFromReader()", openedBaudRate, kParityNone,
                                     error)) {
        // The line now speaks the application's settings: a chip still held
        // would send the next re-program run straight to a bootloader that is
        // no longer being talked to, and it could never start again.
        stm32Flasher.ForgetDevice();
        ChangeState("HalvernLxInterface::DisconnectFromReader()", ReaderState::Open);
    } else {
        errorText = "HalvernLxInterface::DisconnectFromReader() - Unable to change serial port settings.";
    }
}

// Writes the image that LoadProgramFile put in programParser, which must stay in place until this
// returns. The lock is not taken, so calls that need it are not held up for the whole run. The
// state stays ConnectedToBootloader even after a restart; DisconnectFromReader brings the line
// back. To verify afterwards, pass restartDevice as false so that the chip stays in its
// bootloader.
bool HalvernLxInterface::ProgramReader(std::string& errorText, ProgrammingProgress& progress, bool restartDevice)
{
    if (state != ReaderState::ConnectedToBootloader) {
        errorText = "HalvernLxInterface::ProgramReader() - Not connected to device.";
        return false;
    }
    if (!stm32Flasher.Program(*programParser, progress)) {
        errorText = "HalvernLxInterface::ProgramReader() - Failed to update binary image on Corvane LX.";
        return false;
    }
    if (restartDevice) {
        stm32Flasher.RestartDevice();
    }
    return true;
}

bool HalvernLxInterface::VerifyProgram(
    std::string& errorText, ProgrammingProgress& progress, bool restartDevice, VerifyMethod method)
{
    if (state != ReaderState::ConnectedToBootloader) {
        errorText = "HalvernLxInterface::VerifyProgram() - Not connected to device.";
        return false;
    }
    // Checksum is used without asking whether the bootloader offers it; Auto asks first and falls
    // back to Verify when it does not. Any other method goes straight to Verify.
    const bool byChecksum
        = method == VerifyMethod::Checksum || (method == VerifyMethod::Auto && stm32Flasher.OffersChecksum());
    if (!(byChecksum ? stm32Flasher.VerifyChecksum(*programParser, progress)
                     : stm32Flasher.Verify(*programParser, progress))) {
        errorText = "HalvernLxInterface::VerifyProgram() - Failed to verify binary image on Corvane LX.";
        return false;
    }
    if (restartDevice) {
        stm32Flasher.RestartDevice();
    }
    return true;
}

// There is no restart option here, so the chip is left in its bootloader and further ranges can be
// read on the same connection.
bool HalvernLxInterface::ReadMemoryRange(std::uint32_t address, std::uint32_t length, std::vector<std::uint8_t>& bytes,
    ProgrammingProgress& progress, std::string& errorText)
{
    if (state != ReaderState::ConnectedToBootloader) {
        errorText = "HalvernLxInterface::ReadMemoryRange() - Not connected to device.";
        return false;
    }
    if (!stm32Flasher.ReadRange(address, length, bytes, progress)) {
        errorText = "HalvernLxInterface::ReadMemoryRange() - Failed to read the memory of Corvane LX.";
        return false;
    }
    return true;
}

// A call made while ConnectToReader or ConnectToBootloader runs waits for it to finish, so it sees
// the outcome and not a half-made connection.
bool HalvernLxInterface::GetBootloaderDevice(const Stm32Device*& stm32Device,
                                             Stm32BootloaderStatus& stm32BootloaderStatus)
{
    MutexLock guard(&lock, Mutex::kInfinite);
    return stm32Flasher.GetDeviceInfo(stm32Device, stm32BootloaderStatus);
}

bool HalvernLxInterface::HasBootloaderDevice()
{
    MutexLock guard(&lock, Mutex::kInfinite);
    return stm32Flasher.IsConnected();
}

// Tells why a connect failed in the case where ConnectToReader restores the line and leaves
// errorText alone.
Stm32Failure HalvernLxInterface::GetBootloaderFailure()
{
    MutexLock guard(&lock, Mutex::kInfinite);
    return stm32Flasher.LastFailure();
}

// The flasher is handed the caller's pointer, so the flag must outlive its use. Set it before
// connecting, since ConnectToReader holds the lock; a stop is then requested through the atomic
// itself, without the lock.
void HalvernLxInterface::SetStopFlag(const std::atomic<bool>* flag)
{
    MutexLock guard(&lock, Mutex::kInfinite);
    stm32Flasher.SetStopFlag(flag);
}

// Takes effect at the next connect; a line that is already open keeps its present speed.
void HalvernLxInterface::SetBootloaderBaudRate(std::uint32_t baudRate)
{
    MutexLock guard(&lock, Mutex::kInfinite);
    bootloaderBaudRate = baudRate;
}

std::uint32_t HalvernLxInterface::GetBootloaderBaudRate()
{
    MutexLock guard(&lock, Mutex::kInfinite);
    return bootloaderBaudRate;
}

// One value serves three uses: the pause after the switch command, the time for sending start
// bytes in a fast update, and the argument of LiftReadoutProtection. With 0 the pause loop does
// not run at all.
void HalvernLxInterface::SetBootloaderStartPause(std::uint32_t milliseconds)
{
    MutexLock guard(&lock, Mutex::kInfinite);
    bootloaderStartMs = milliseconds;
}

// The session's own flag decides about the pause and the flasher keeps its own mode, so both are
// set together here.
void HalvernLxInterface::SetFastUpdate(bool fast)
{
    MutexLock guard(&lock, Mutex::kInfinite);
    fastUpdate = fast;
    stm32Flasher.SetFastMode(fast);
}

bool HalvernLxInterface::BootloaderOffersChecksum()
{
    MutexLock guard(&lock, Mutex::kInfinite);
    return stm32Flasher.OffersChecksum();
}

// Lifting the read-out protection makes an STM32 erase its flash, so the reader has no application
// until a program is written again.
bool HalvernLxInterface::LiftReadoutProtection(std::string& errorText)
{
    if (GetState() != ReaderState::ConnectedToBootloader) {
        errorText = "HalvernLxInterface::LiftReadoutProtection() - Not connected to device.";
        return false;
    }
    if (!stm32Flasher.LiftReadoutProtection(bootloaderStartMs)) {
        errorText = "HalvernLxInterface::LiftReadoutProtection() - Failed to lift the read-out protection.";
        return false;
    }
    return true;
}

bool HalvernLxInterface::LoadProgramFile(const std::string& pathName, std::string& errorText)
{
    MutexLock guard(&lock, Mutex::kInfinite);
    const ProgramImageFormat format = DetectProgramImageFileFormat(pathName);
    DebugTrace(true, "HalvernLxInterface::LoadProgramFile() - Reading %s, format: %s.", pathName.c_str(),
        ProgramImageFormatName(format));
    // The parser is replaced before the file is opened, so the earlier image is gone even if this
    // load fails.
    programParser = CreateProgramParser(format);
    int errorNumber = 0;
    if (programParser->Open(pathName, errorNumber) == ProgramParserOk) {
        return true;
    }
    // A file that was read but refused says where; one that could not be read, why.
    const std::string& contentError = programParser->ContentError();
    errorText = "Unable to file file: " + pathName
        + ", reason: " + (contentError.empty() ? ErrorNumberText(errorNumber) : contentError) + ".";
    return false;
}

// An image counts as loaded when the parser has a path name to give; the name itself is dropped.
bool HalvernLxInterface::IsProgramLoaded()
{
    MutexLock guard(&lock, Mutex::kInfinite);
    std::string ignored;
    return programParser->GetPathname(ignored);
}

bool HalvernLxInterface::GetProgramPathname(std::string& pathName)
{
    MutexLock guard(&lock, Mutex::kInfinite);
    return programParser->GetPathname(pathName);
}

// The caller gets a pointer, not a copy. LoadProgramFile replaces the parser it came from, so
// fetch it again after each load.
bool HalvernLxInterface::GetProgramData(const std::uint8_t*& data, std::uint32_t& size)
{
    MutexLock guard(&lock, Mutex::kInfinite);
    return programParser->GetData(data, size);
}

std::uint32_t HalvernLxInterface::GetProgramStartAddress()
{
    MutexLock guard(&lock, Mutex::kInfinite);
    return programParser->GetStartAddress();
}

bool HalvernLxInterface::ProgramFitsDevice(const Stm32Device& device, std::string& errorText)
{
    MutexLock guard(&lock, Mutex::kInfinite);
    std::string refusal;
    if (programParser->FitsDevice(device, refusal)) {
        return true;
    }
    // The parser's refusal comes without a full stop, which is added here; errorText is left alone
    // when the image fits.
    errorText = refusal + ".";
    return false;
}

bool HalvernLxInterface::CheckProgramVectorTable(const Stm32Device& device, std::string& finding)
{
    MutexLock guard(&lock, Mutex::kInfinite);
    // Starting from null and 0 keeps indeterminate values from reaching CheckVectorTable, as the
    // result of GetData is not looked at.
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    programParser->GetData(data, size);
    return CheckVectorTable(device, programParser->GetStartAddress(), data, size, finding);
}

}  // namespace corvane
