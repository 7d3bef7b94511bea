// One run of corvane flash or verify on one reader: the re-program dialog's
// sequence on a terminal. A run that does not end verified never starts the
// image: the reader stays in its bootloader, and the run says where and why
// it failed and how to go on (`corvane flash IMAGE --in-bootloader`). Before
// anything is erased the image is checked against the chip: it must fit its
// flash, and its vector table must suit it (unless --force).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/cli/bootloader_run.h"
#include "tools/cli/run_output.h"
#include "tools/cli/work_phases.h"

namespace corvane::cli {

struct FlashOptions {
    std::string image;
    BootloaderOptions bootloader;
    std::string verify = "auto"; // auto, readback or checksum
    bool force = false;
    bool all = false; // every USB serial adapter
};

// How a run ended, as the table of several runs shows it.
struct FlashOutcome {
    int exitCode = 0;
    std::string chip; // the chip's name; empty when none was identified
    std::string result; // "verified", or in a few words what went wrong
    std::string wayBack; // the command that takes the reader on from where the run left it; empty for none
};

class FlashRun {
public:
    // The run on the port of --port, on the standard streams, showing its
    // own progress.
    FlashRun(const CommonOptions& common, const FlashOptions& options, bool verifyOnly);
    // One of several runs at once: it writes to output, stops on the shared
    // interrupt, and moves through phases (made with PhaseNames) that the
    // caller shows.
    FlashRun(const CommonOptions& common, const FlashOptions& options, bool verifyOnly, RunOutput& output,
        const InterruptWatch& interrupt, WorkPhases& phases);

    // The exit code: 0 verified, 1 failed, 130 interrupted.
    int Run();
    const FlashOutcome& Outcome() const { return outcome; }

    static std::vector<const char*> PhaseNames(bool verifyOnly);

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
    // Ends the run: notes how, for the table, and returns the exit code.
    int Ended(int exitCode, const char* result);

    const FlashOptions& options;
    const bool verifyOnly;
    const bool quiet; // no progress shown
    RunOutput& output;
    BootloaderRun bootloader; // first of the run's parts: before any thread starts
    HalvernLxInterface& session = bootloader.Session();
    WorkPhases* sharedPhases = nullptr;
    std::string errorText;
    FlashOutcome outcome;
};

} // namespace corvane::cli
