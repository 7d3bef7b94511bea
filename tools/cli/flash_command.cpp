// corvane flash / corvane verify: the re-program dialog's sequence on a terminal.
//
// A run that does not end verified never starts the image: the reader stays
// in its bootloader, and the tool says where and why it failed and how to go
// on (`corvane flash IMAGE --in-bootloader`). Before anything is erased the
// image is checked against the chip: it must fit its flash, and its vector
// table must suit it (unless --force). Exit codes: 0 verified, 1 failed, 2
// usage error, 130 stopped by an interrupt (SIGINT or SIGTERM on Linux;
// Ctrl-C, Ctrl-Break or the console's closing on Windows).
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include "flasher/device_details.h"
#include "reader/display_text.h"
#include "tools/cli/bootloader_run.h"
#include "tools/cli/command_support.h"
#include "tools/cli/work_phases.h"

namespace corvane::cli {

namespace {

constexpr std::size_t kProgramming = 0;

// verify has no programming phase to show.
std::size_t VerifyingPhase(bool verifyOnly)
{
    return verifyOnly ? 0 : 1;
}

std::vector<const char*> PhaseNames(bool verifyOnly)
{
    return verifyOnly ? std::vector<const char*>{"Verifying"} : std::vector<const char*>{"Programming", "Verifying"};
}

struct VerifyMethodName {
    const char* name;
    VerifyMethod method;
};

constexpr VerifyMethodName kVerifyMethods[]
    = {{"auto", VerifyMethod::Auto}, {"readback", VerifyMethod::ReadBack}, {"checksum", VerifyMethod::Checksum}};

VerifyMethod VerifyMethodNamed(const std::string& name)
{
    for (const VerifyMethodName& entry : kVerifyMethods) {
        if (name == entry.name) {
            return entry.method;
        }
    }
    return VerifyMethod::Auto;
}

struct FlashOptions {
    std::string image;
    BootloaderOptions bootloader;
    std::string verify = "auto"; // one of kVerifyMethods
    bool force = false;
};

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
        if (verifyOnly || session.ProgramReader(errorText, phases.Begin(kProgramming), false)) {
            programmed = true;
            verified = session.VerifyProgram(errorText, phases.Begin(VerifyingPhase(verifyOnly), true), true, verify);
        }
        phases.End();
    }
};

std::uint32_t ImageSize(HalvernLxInterface& session)
{
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    session.GetProgramData(data, size);
    return size;
}

// One run of flash or verify; each step returns the exit code when it ends the run.
class FlashRun {
public:
    FlashRun(const CommonOptions& common, const FlashOptions& options, bool verifyOnly)
        : options(options), verifyOnly(verifyOnly), quiet(common.quiet), bootloader(common, options.bootloader)
    {
    }

    int Run();

private:
    std::optional<int> Open();
    // The checks that come before anything is erased; an exit code when one refuses.
    std::optional<int> PreFlight(const Stm32Device& device);
    int ProgramAndVerify();
    int Verified();
    int Failed(const std::string& what);
    int Interrupted();
    // The command the way back runs.
    std::string Command(const std::string& image) const;

    const FlashOptions& options;
    const bool verifyOnly;
    const bool quiet; // no progress shown
    BootloaderRun bootloader; // first of the run's parts: before any thread starts
    HalvernLxInterface& session = bootloader.Session();
    std::string errorText;
};

int FlashRun::Run()
{
    if (const std::optional<int> exitCode = Open()) {
        return *exitCode;
    }
    const Stm32Device* device = nullptr;
    Stm32BootloaderStatus status;
    if (!bootloader.Connect(device, status)) {
        return bootloader.ConnectFailed(Command(options.image));
    }
    std::fputs(WithLineFeeds(DeviceDetailsText(*device, status)).c_str(), stdout);
    if (const std::optional<int> exitCode = PreFlight(*device)) {
        return *exitCode;
    }
    return ProgramAndVerify();
}

// Loads the image and opens the port; an exit code when that fails.
std::optional<int> FlashRun::Open()
{
    if (!session.LoadProgramFile(options.image, errorText)) {
        return Fail(errorText);
    }
    if (ImageSize(session) == 0) {
        return Fail("The image " + options.image + " is empty: nothing to program.");
    }
    return bootloader.OpenPort();
}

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
        std::fprintf(stderr, "corvane: warning: %s. Writing it all the same (--force).\n", message.c_str());
    }
    if (VerifyMethodNamed(options.verify) == VerifyMethod::Checksum && !session.BootloaderOffersChecksum()) {
        return bootloader.RefuseUnchanged(
            "The reader's bootloader does not offer its checksum command: verify with --verify readback or auto.",
            "The reader stays in its bootloader. To go on", Command(options.image));
    }
    return std::nullopt;
}

int FlashRun::ProgramAndVerify()
{
    WorkPhases phases(PhaseNames(verifyOnly), quiet);
    Worker worker{session, phases, verifyOnly, VerifyMethodNamed(options.verify)};
    std::thread thread(&Worker::Run, &worker);
    phases.Watch(bootloader.Interrupt());
    thread.join();

    if (worker.verified) {
        if (phases.Progress(VerifyingPhase(verifyOnly)).IsFailed()) {
            std::fprintf(stderr,
                "corvane: warning: a verification pass failed (%s); a later pass matched the whole image.\n",
                session.GetBootloaderFailure().Text().c_str());
        }
        return Verified();
    }
    if (bootloader.Interrupted()) {
        return Interrupted();
    }
    const Stm32Failure failure = session.GetBootloaderFailure();
    const char* what = worker.programmed ? "Failed to verify binary image on Corvane LX"
                                         : "Failed to update binary image on Corvane LX";
    return Failed(failure.IsSet() ? std::string(what) + ": " + failure.Text() : std::string(what));
}

int FlashRun::Verified()
{
    // The image has been started; the port goes back to the reader's settings.
    session.DisconnectFromReader(false, errorText);
    session.RequestConfiguration();
    if (const auto configuration = bootloader.WaitForConfiguration()) {
        std::printf("Verified. The reader runs its firmware again (Firmware CRC: %s).\n",
            CrcText(configuration->GetFirmwareCrc()).c_str());
    } else {
        std::printf("Verified. The reader has not answered since its restart.\n");
    }
    return 0;
}

int FlashRun::Failed(const std::string& what)
{
    std::fprintf(stderr, "corvane: %s.\n", what.c_str());
    // Only verify changes nothing: a reader that ran its firmware before the
    // run may run it again. An image that did not verify is never started.
    if (verifyOnly && bootloader.RestartIfItRan()) {
        std::fprintf(stderr, "The reader runs its firmware again.\n");
        return 1;
    }
    bootloader.LeaveInBootloader();
    const Stm32Failure failure = session.GetBootloaderFailure();
    if (failure.cause == Stm32Cause::ReadoutProtected) {
        std::fprintf(stderr, "To lift it (the whole flash is erased), run:\n  %s\nthen, to write the image:\n  %s\n",
            bootloader.RecoveryCommand("unprotect --yes").c_str(),
            bootloader.RecoveryCommand(Command(options.image)).c_str());
        return 1;
    }
    if (failure.cause == Stm32Cause::Unresponsive) {
        std::fprintf(stderr,
            "The bootloader no longer answers. Power the reader off and on; the update then starts with:\n  %s\n",
            bootloader.RecoveryCommand(Command(options.image)).c_str());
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
        std::fprintf(stderr, "The reader runs its firmware again.\n");
        return kInterruptedExit;
    }
    bootloader.LeaveInBootloader();
    bootloader.PrintRecovery("The reader stays in its bootloader. To finish the update", Command(options.image));
    return kInterruptedExit;
}

// The way back finishes the update, also after verify.
std::string FlashRun::Command(const std::string& image) const
{
    std::string command = "flash " + ShellWord(image);
    if (VerifyMethodNamed(options.verify) != VerifyMethod::Auto) {
        command += " --verify " + options.verify;
    }
    return options.force ? command + " --force" : command;
}

void AddFlashOptions(CLI::App& command, FlashOptions& options, bool verifyOnly)
{
    command
        .add_option(
            "IMAGE", options.image, "The firmware image: raw binary, Intel HEX, S-record or ELF (told by its contents)")
        ->required();
    AddBootloaderOptions(command, options.bootloader);
    command
        .add_option("--verify", options.verify,
            "How the flash is compared with the image: by the bootloader's checksum of the whole range, by reading "
            "every block back, or auto (the checksum where the bootloader offers it)")
        ->capture_default_str()
        ->check(CLI::IsMember({"auto", "readback", "checksum"}));
    if (!verifyOnly) {
        command.add_flag("--force", options.force,
            "Write an image whose vector table does not suit the chip (stack pointer outside its RAM, reset "
            "handler not Thumb code within the image)");
    }
}

} // namespace

Command AddFlashCommand(CLI::App& app, const CommonOptions& common)
{
    auto options = std::make_shared<FlashOptions>();
    auto* flash = app.add_subcommand("flash", "Write a firmware image to the reader and verify it");
    AddFlashOptions(*flash, *options, false);
    options->bootloader.refuseToGuess = true;
    return {flash, [&common, options] { return FlashRun(common, *options, false).Run(); }};
}

Command AddVerifyCommand(CLI::App& app, const CommonOptions& common)
{
    auto options = std::make_shared<FlashOptions>();
    auto* verify = app.add_subcommand("verify", "Compare the reader's firmware with a firmware image");
    AddFlashOptions(*verify, *options, true);
    return {verify, [&common, options] { return FlashRun(common, *options, true).Run(); }};
}

} // namespace corvane::cli
