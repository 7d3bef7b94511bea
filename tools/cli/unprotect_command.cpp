// corvane unprotect: lifts the chip's read-out protection, which erases its
// whole flash; the reader then has no firmware until an image is written.
//
// Only with --yes; without it the command says what it would do and exits
// with 2 before the port is opened. It reaches the bootloader as flash does
// (the hand-over, or --in-bootloader), sends Readout Unprotect, waits for the
// chip to erase its flash and reset, and connects to its bootloader again,
// where it leaves the reader for the image to be written. Exit codes: 0
// lifted, 1 failed, 2 usage error, 130 stopped by an interrupt.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "tools/cli/bootloader_run.h"
#include "tools/cli/command_support.h"
#include "tools/cli/console.h"

namespace corvane::cli {

namespace {

constexpr int kUsageExit = 2;

struct UnprotectOptions {
    BootloaderOptions bootloader;
    bool yes = false;
};

int Unprotect(const CommonOptions& common, const UnprotectOptions& options)
{
    if (!options.yes) {
        ErrorOut("corvane: unprotect lifts the chip's read-out protection, which erases the whole flash: the "
                 "reader then has no firmware until an image is written (corvane flash IMAGE --in-bootloader). "
                 "Run it with --yes to do so.\n");
        return kUsageExit;
    }
    BootloaderRun bootloader(common, options.bootloader);
    if (const std::optional<int> exitCode = bootloader.OpenPort()) {
        return *exitCode;
    }
    const Stm32Device* device = nullptr;
    Stm32BootloaderStatus status;
    if (!bootloader.Connect(device, status)) {
        return bootloader.ConnectFailed("unprotect --yes");
    }
    HalvernLxInterface& session = bootloader.Session();
    if (!PrintOut("Lifting the read-out protection: the chip erases its whole flash ...\n")) {
        bootloader.LeaveInBootloader();
        return 1;
    }
    std::fflush(stdout);
    std::string errorText;
    const bool lifted = session.LiftReadoutProtection(errorText);
    if (bootloader.Interrupted()) {
        bootloader.ReportInterrupt();
        bootloader.LeaveInBootloader();
        bootloader.PrintRecovery("The reader stays in its bootloader. To lift the protection", "unprotect --yes");
        return kInterruptedExit;
    }
    bootloader.LeaveInBootloader();
    if (!lifted) {
        const Stm32Failure failure = session.GetBootloaderFailure();
        std::fprintf(stderr, "corvane: Failed to lift the read-out protection%s.\n",
            failure.IsSet() ? (": " + failure.Text()).c_str() : "");
        bootloader.PrintRecovery("The reader stays in its bootloader. To try again", "unprotect --yes");
        return 1;
    }
    const bool written = PrintOut("Read-out protection lifted; the chip's flash is erased and the reader has no "
                                  "firmware.\nThe reader stays in its bootloader. To write its firmware, run:\n  "
        + bootloader.RecoveryCommand("flash IMAGE") + "\n");
    return written ? 0 : 1;
}

} // namespace

Command AddUnprotectCommand(CLI::App& app, const CommonOptions& common)
{
    auto options = std::make_shared<UnprotectOptions>();
    auto* unprotect = app.add_subcommand(
        "unprotect", "Lift the chip's read-out protection; this erases the whole flash (only with --yes)");
    AddBootloaderOptions(*unprotect, options->bootloader);
    options->bootloader.refuseToGuess = true; // it changes the reader: never one of several adapters by guess
    unprotect->add_flag("--yes", options->yes, "Do it: the whole flash is erased, the firmware with it");
    return {unprotect, [&common, options] { return Unprotect(common, *options); }};
}

} // namespace corvane::cli
