/*
 * Carries out one flash or verify run on one reader. Run loads the image, opens the port, connects
 * to the bootloader and makes the checks that need the chip, then hands the long work to a Worker
 * thread while the calling thread watches the progress and the interrupt. The worker's two flags
 * decide how the run closes: verified, interrupted or failed. Each way out of Run passes through
 * Ended, which records the outcome that a caller with several runs reads for its table.
 */
#include "tools/cli/flash_run.h"

#include <atomic>
#include <thread>

#include "flasher/device_details.h"
#include "reader/display_text.h"
#include "tools/cli/command_support.h"

namespace corvane::cli {

namespace {

constexpr std::size_t kProgrammingPhase = 0;

// verify has no programming phase to show.
std::size_t VerifyingPhase(bool verifyOnly)
{
    // Has to match the positions in PhaseNames: verify has one phase, at index 0; flash has
    // programming at 0 and verifying at 1.
    return verifyOnly ? 0 : 1;
}

struct VerifyMethodName {
    const char* name;
    VerifyMethod method;
};

constexpr VerifyMethodName kVerifyMethods[]
    = {{"auto", VerifyMethod::Auto}, {"readback", VerifyMethod::ReadBack}, {"checksum", VerifyMethod::Checksum}};

// A name not in the table gives Auto.
VerifyMethod VerifyMethodNamed(const std::string& name)
{
    for (const VerifyMethodName& entry : kVerifyMethods) {
        if (name == entry.name) {
            return entry.method;
        }
    }
    return VerifyMethod::Auto;
}

// The work done on the second thread. It holds references to the session and the phases, so both
// must live until the thread is joined. The flags are atomic; they stay false for a step that
// failed or was not reached.
struct Worker {
    HalvernLxInterface& session;
    WorkPhases& phases;
    bool verifyOnly;
    VerifyMethod verify;
    std::atomic<bool> programmed{false};
    std::atomic<bool> verified{false};

    // The dialog's worker: program (no restart), then verify, which starts
    // the image only when it has verified it.
    void Run()
    {
        std::string errorText;
        // For verify the left side is enough and ProgramReader is not called, yet programmed is
        // set below, so that a failure is reported as one of verifying. A failed write skips the
        // verification.
        if (verifyOnly || session.ProgramReader(errorText, phases.Begin(kProgrammingPhase), false)) {
            programmed = true;
            verified = session.VerifyProgram(errorText, phases.Begin(VerifyingPhase(verifyOnly), true), true, verify);
        }
        // Reached after a failed write as well, so the phases are closed on both paths.
        phases.End();
    }
};

std::uint32_t ImageSize(HalvernLxInterface& session)
{
    const std::uint8_t* data = nullptr;
    // Starts at 0, so a session that supplies no data counts as an empty image.
    std::uint32_t size = 0;
    session.GetProgramData(data, size);
    return size;
}

} // namespace

// For a run on its own: standard output, and phases that ProgramAndVerify creates itself.
FlashRun::FlashRun(const CommonOptions& common, const FlashOptions& options, bool verifyOnly)
    : options(options), verifyOnly(verifyOnly), quiet(common.quiet), output(RunOutput::Standard()),
      bootloader(common, options.bootloader)
{
}

// For one run among several. The caller draws the progress, hence quiet, and it reads the output
// and phases from its own thread, so it must keep them and the interrupt watch alive beyond the
// run.
FlashRun::FlashRun(const CommonOptions& common, const FlashOptions& options, bool verifyOnly, RunOutput& output,
    const InterruptWatch& interrupt, WorkPhases& phases)
    : options(options), verifyOnly(verifyOnly), quiet(true), output(output),
      bootloader(common, options.bootloader, output, interrupt), sharedPhases(&phases)
{
}

std::vector<const char*> FlashRun::PhaseNames(bool verifyOnly)
{
    return verifyOnly ? std::vector<const char*>{"Verifying"} : std::vector<const char*>{"Programming", "Verifying"};
}

int FlashRun::Run()
{
    if (const std::optional<int> exitCode = Open()) {
        return Ended(*exitCode, "not opened");
    }
    // Filled in by Connect; it is dereferenced only after Connect has succeeded.
    const Stm32Device* device = nullptr;
    Stm32BootloaderStatus status;
    if (!bootloader.Connect(device, status)) {
        const int exitCode = bootloader.ConnectFailed(Command(options.image));
        return Ended(exitCode, exitCode == kInterruptedExit ? "stopped" : "no bootloader");
    }
    outcome.chip = device->name;
    output.Out(WithLineFeeds(DeviceDetailsText(*device, status)));
    if (const std::optional<int> exitCode = PreFlight(*device)) {
        return Ended(*exitCode, "refused");
    }
    return ProgramAndVerify();
}

// The way back is read here, so the steps that set it must have run before. Calls such as
// Ended(Failed(...), ...) ensure that, as arguments are evaluated before the body. A successful
// run has an empty way back.
int FlashRun::Ended(int exitCode, const char* result)
{
    outcome.exitCode = exitCode;
    outcome.result = result;
    outcome.wayBack = exitCode != 0 ? bootloader.WayBack() : std::string();
    return exitCode;
}

// Loads the image and opens the port; an exit code when that fails.
std::optional<int> FlashRun::Open()
{
    // The image comes first, so a bad file is refused without the port being opened.
    if (!session.LoadProgramFile(options.image, errorText)) {
        return output.Fail(errorText);
    }
    if (ImageSize(session) == 0) {
        return output.Fail("The image " + options.image + " is empty: nothing to program.");
    }
    return bootloader.OpenPort();
}

// Checks that need the connected chip, made before anything is written. --force overrides the
// vector table check only: an image that does not fit is refused regardless. The recovery command
// names the placeholder IMAGE where this image is the problem.
std::optional<int> FlashRun::PreFlight(const Stm32Device& device)
{
    std::string message;
    if (!session.ProgramFitsDevice(device, message)) {
        return bootloader.RefuseUnchanged(
            message, "The reader stays in its bootloader. To write an image that fits", Command("IMAGE"));
    }
    if (!verifyOnly && !session.CheckProgramVectorTable(device, message)) {
        if (!options.force) {
            return bootloader.RefuseUnchanged(message + ". Nothing was written (--force writes it all the same).",
                "The reader stays in its bootloader. To write another image", Command("IMAGE"));
        }
        output.Err("corvane: warning: " + message + ". Writing it all the same (--force).\n");
    }
    // Only an explicit checksum request is refused; auto passes here and leaves the choice of
    // method to the verification.
    if (VerifyMethodNamed(options.verify) == VerifyMethod::Checksum && !session.BootloaderOffersChecksum()) {
        return bootloader.RefuseUnchanged(
            "The reader's bootloader does not offer its checksum command: verify with --verify readback or auto.",
            "The reader stays in its bootloader. To go on", Command(options.image));
    }
    return std::nullopt;
}

// The worker lives on this stack frame and uses the session, so the thread is joined before the
// flags and the session are read and before the function returns. Progress is watched here
// meanwhile, because the worker is busy with the serial exchange.
int FlashRun::ProgramAndVerify()
{
    std::unique_ptr<WorkPhases> ownPhases;
    if (sharedPhases == nullptr) {
        ownPhases = std::make_unique<WorkPhases>(PhaseNames(verifyOnly), quiet);
    }
    WorkPhases& phases = sharedPhases != nullptr ? *sharedPhases : *ownPhases;
    Worker worker{session, phases, verifyOnly, VerifyMethodNamed(options.verify)};
    std::thread thread(&Worker::Run, &worker);
    phases.Watch(bootloader.Interrupt());
    thread.join();

    // Tested before the interrupt: a Ctrl-C that came too late to stop a successful verification
    // still ends with 0 and "verified".
    if (worker.verified) {
        // Both can hold at once: an earlier pass failed and a later one matched, which deserves a
        // warning but is no failure.
        if (phases.Progress(VerifyingPhase(verifyOnly)).IsFailed()) {
            output.Err("corvane: warning: a verification pass failed (" + session.GetBootloaderFailure().Text()
                + "); a later pass matched the whole image.\n");
        }
        return Ended(Verified(), "verified");
    }
    if (bootloader.Interrupted()) {
        return Ended(Interrupted(), "stopped");
    }
    // Without a recorded failure the message is the bare sentence, with no cause after a colon.
    const Stm32Failure failure = session.GetBootloaderFailure();
    const char* what = worker.programmed ? "Failed to verify binary image on Corvane LX"
                                         : "Failed to update binary image on Corvane LX";
    const int exitCode = Failed(failure.IsSet() ? std::string(what) + ": " + failure.Text() : std::string(what));
    return Ended(exitCode, worker.programmed ? "verify failed" : "write failed");
}

// Returns 0 even when the reader stays silent, since the flash contents have already been
// verified; only the message differs.
int FlashRun::Verified()
{
    // The image has been started; the port goes back to the reader's settings.
    session.DisconnectFromReader(false, errorText);
    session.RequestConfiguration();
    if (const auto configuration = bootloader.WaitForConfiguration()) {
        output.Out("Verified. The reader runs its firmware again (Firmware CRC: "
            + CrcText(configuration->GetFirmwareCrc()) + ").\n");
    } else {
        output.Out("Verified. The reader has not answered since its restart.\n");
    }
    return 0;
}

int FlashRun::Failed(const std::string& what)
{
    output.Err("corvane: " + what + ".\n");
    // Only verify changes nothing: a reader that ran its firmware before the
    // run may run it again. An image that did not verify is never started.
    if (verifyOnly && bootloader.RestartIfItRan()) {
        output.Err("The reader runs its firmware again.\n");
        return 1;
    }
    bootloader.LeaveInBootloader();
    const Stm32Failure failure = session.GetBootloaderFailure();
    // Two commands are needed here, in this order: lifting the protection erases the flash, and
    // only then can the image be written. The recorded way back is the first of them, as the
    // second depends on it.
    if (failure.cause == Stm32Cause::ReadoutProtected) {
        const std::string unprotect = bootloader.RecoveryCommand("unprotect --yes");
        output.Err("To lift it (the whole flash is erased), run:\n  " + unprotect + "\nthen, to write the image:\n  "
            + bootloader.RecoveryCommand(Command(options.image)) + "\n");
        bootloader.SetWayBack(unprotect);
        return 1;
    }
    // A command alone does not help here, so the text asks for a power cycle first; the way back
    // holds just the command.
    if (failure.cause == Stm32Cause::Unresponsive) {
        const std::string command = bootloader.RecoveryCommand(Command(options.image));
        output.Err("The bootloader no longer answers. Power the reader off and on; the update then starts with:\n  "
            + command + "\n");
        bootloader.SetWayBack(command);
        return 1;
    }
    bootloader.PrintRecovery("The reader stays in its bootloader. To finish the update", Command(options.image));
    return 1;
}

int FlashRun::Interrupted()
{
    bootloader.ReportInterrupt();
    if (verifyOnly && bootloader.ApplicationAnswered() && session.HasBootloaderDevice()) {
        bootloader.RestartIfItRan();
        output.Err("The reader runs its firmware again.\n");
        return kInterruptedExit;
    }
    // After an interrupted flash the memory may hold only part of the image, so the reader is left
    // in its bootloader and the user is given the command that completes the update.
    bootloader.LeaveInBootloader();
    bootloader.PrintRecovery("The reader stays in its bootloader. To finish the update", Command(options.image));
    return kInterruptedExit;
}

// The way back finishes the update, also after verify.
std::string FlashRun::Command(const std::string& image) const
{
    // Repeats only choices that differ from the defaults: image fw.bin with readback and --force
    // gives "flash fw.bin --verify readback --force", while auto without --force gives "flash
    // fw.bin".
    std::string command = "flash " + ShellWord(image);
    if (VerifyMethodNamed(options.verify) != VerifyMethod::Auto) {
        command += " --verify " + options.verify;
    }
    return options.force ? command + " --force" : command;
}

} // namespace corvane::cli
