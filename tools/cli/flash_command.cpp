// corvane flash / corvane verify: the re-program dialog's sequence on a terminal.
//
// A run that does not end verified never starts the image: the reader stays
// in its bootloader, and the tool says where and why it failed and how to go
// on (`corvane flash IMAGE --in-bootloader`). Exit codes: 0 verified, 1
// failed, 2 usage error, 130 stopped by an interrupt (Ctrl-C; SIGINT or
// SIGTERM on Linux, Ctrl-C, Ctrl-Break or the console's closing on Windows).
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include "flasher/device_details.h"
#include "reader/display_text.h"
#include "tools/cli/command_support.h"
#include "tools/cli/console.h"
#include "tools/cli/interrupt_watch.h"

namespace corvane::cli {

namespace {

using std::chrono::milliseconds;

constexpr int kInterruptedExit = 130;
constexpr std::uint32_t kDefaultBaud = 57600;

enum class Phase { Programming, Verifying, Done };

const char* PhaseName(Phase phase)
{
    return phase == Phase::Programming ? "Programming" : "Verifying";
}

std::string WithLineFeeds(std::string text)
{
    std::string out;
    for (char c : text) {
        if (c != '\r')
            out.push_back(c);
    }
    return out;
}

// Draws one phase's progress: a bar redrawn in place on a terminal, a line
// per change otherwise.
class ProgressView {
public:
    explicit ProgressView(bool terminal) : terminal(terminal) { }

    void Show(Phase phase, unsigned percent)
    {
        if (phase == shownPhase && percent == shownPercent) {
            return;
        }
        if (phase != shownPhase) {
            EndLine();
        }
        shownPhase = phase;
        shownPercent = percent;
        if (terminal) {
            const unsigned filled = percent * kWidth / 100;
            std::printf("\r%-11s [%s%s] %3u%%", PhaseName(phase), std::string(filled, '#').c_str(),
                std::string(kWidth - filled, ' ').c_str(), percent);
            lineOpen = true;
        } else {
            std::printf("%s: %u%%\n", PhaseName(phase), percent);
        }
        std::fflush(stdout);
    }

    void EndLine()
    {
        if (lineOpen) {
            std::printf("\n");
            lineOpen = false;
        }
    }

private:
    static constexpr unsigned kWidth = 40;
    bool terminal;
    bool lineOpen = false;
    Phase shownPhase = Phase::Done;
    unsigned shownPercent = 1000;
};

struct Worker {
    HalvernLxInterface& session;
    ProgrammingProgress& progress;
    bool verifyOnly;
    std::atomic<Phase> phase{Phase::Programming};
    std::atomic<bool> programmed{false};
    std::atomic<bool> verified{false};

    // The dialog's worker: program (no restart), then verify, which starts
    // the image only when it has verified it.
    void Run()
    {
        std::string errorText;
        progress.Reset(false);
        if (!verifyOnly) {
            if (!session.ProgramReader(errorText, progress, false)) {
                phase = Phase::Done;
                return;
            }
        }
        programmed = true;
        progress.Reset(true);
        phase = Phase::Verifying;
        verified = session.VerifyProgram(errorText, progress, true);
        phase = Phase::Done;
    }
};

std::uint32_t ImageSize(HalvernLxInterface& session)
{
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    session.GetProgramData(data, size);
    return size;
}

void WatchProgress(Worker& worker, ProgrammingProgress& progress, const InterruptWatch& interrupt)
{
    ProgressView view(IsTerminal(stdout));
    bool stopShown = false;
    while (true) {
        const Phase phase = worker.phase.load();
        if (phase == Phase::Done) {
            break;
        }
        if (interrupt.Interrupted() && !stopShown) {
            view.EndLine();
            std::printf("Stopping once the block on the wire is done ...\n");
            std::fflush(stdout);
            stopShown = true;
        }
        if (!stopShown) {
            view.Show(phase, progress.ProgressPercent());
        }
        std::this_thread::sleep_for(milliseconds(100));
    }
    if (!stopShown && (worker.programmed || worker.verifyOnly)) {
        view.Show(Phase::Verifying, progress.ProgressPercent());
    }
    view.EndLine();
}

// An argument as the shell takes it back.
std::string ShellWord(const std::string& word)
{
    const bool plain = !word.empty()
        && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                  "0123456789_./:=@%+-")
            == std::string::npos;
    if (plain) {
        return word;
    }
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

struct FlashOptions {
    std::string image;
    double timeoutSeconds = 3.0;
    bool inBootloader = false;
};

// The command that finishes the update once the reader stays in its bootloader.
std::string RecoveryCommand(const CommonOptions& common, const std::string& image)
{
    std::string command = "corvane flash " + ShellWord(image) + " --in-bootloader";
    if (!common.port.empty()) {
        command += " --port " + ShellWord(common.port);
    }
    if (common.baud != kDefaultBaud) {
        command += " --baud " + std::to_string(common.baud);
    }
    return command;
}

// One run of flash or verify; each step returns the exit code when it ends the run.
class FlashRun {
public:
    FlashRun(const CommonOptions& common, const FlashOptions& options, bool verifyOnly)
        : common(common), options(options), verifyOnly(verifyOnly)
    {
    }

    int Run();

private:
    std::optional<int> Open();
    bool Connect(const Stm32Device*& device, Stm32BootloaderStatus& status);
    int ProgramAndVerify();
    int Verified();
    int Failed(const std::string& what);
    int Interrupted();
    std::optional<CurrentConfigurationMessage> WaitForConfiguration();
    // The reader is left in its bootloader, with the port back at the user's settings.
    void LeaveInBootloader();
    void PrintRecovery(const char* lead, const std::string& image) const;

    const CommonOptions& common;
    const FlashOptions& options;
    const bool verifyOnly;
    InterruptWatch interrupt; // first: before any thread of the run starts
    ReaderLink link;
    HalvernLxInterface& session = link.Session();
    std::string errorText;
    bool applicationAnswered = false; // the reader ran its firmware when the run began
    bool handedOver = false; // the reader runs, or has been asked to start, its bootloader
};

int FlashRun::Run()
{
    if (const std::optional<int> exitCode = Open()) {
        return *exitCode;
    }
    const Stm32Device* device = nullptr;
    Stm32BootloaderStatus status;
    if (!Connect(device, status)) {
        const Stm32Failure failure = session.GetBootloaderFailure();
        session.DisconnectFromReader(false, errorText);
        if (interrupt.Interrupted()) {
            return Interrupted();
        }
        const std::string cause = failure.IsSet() ? ": " + failure.CauseText() : std::string();
        std::fprintf(stderr, "corvane: Failed to connect to Corvane LX%s.\n", cause.c_str());
        PrintRecovery("If the reader stays in its bootloader", options.image);
        return 1;
    }
    std::fputs(WithLineFeeds(DeviceDetailsText(*device, status)).c_str(), stdout);
    std::string message;
    if (!session.ProgramFitsDevice(*device, message)) {
        Fail(message);
        if (applicationAnswered) {
            // Nothing was erased: the reader runs its firmware again.
            session.DisconnectFromReader(true, errorText);
        } else {
            LeaveInBootloader();
            PrintRecovery("The reader stays in its bootloader. To write an image that fits", "IMAGE");
        }
        return 1;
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
    session.SetStopFlag(&interrupt.Flag());
    std::string displayName;
    int exitCode = 0;
    if (!OpenLink(link, common, displayName, exitCode)) {
        return exitCode;
    }
    return std::nullopt;
}

bool FlashRun::Connect(const Stm32Device*& device, Stm32BootloaderStatus& status)
{
    if (options.inBootloader) {
        // A bootloader waiting for its start byte must hear nothing else:
        // drop the configuration request that opening the port queued.
        ReaderMessage unsent;
        while (session.PopTransmitMessage(unsent)) { }
        std::printf("Connecting to the reader's bootloader at 57600 8E1 ...\n");
        std::fflush(stdout);
        handedOver = true;
        return session.ConnectToBootloader(device, status, errorText) && device != nullptr;
    }
    applicationAnswered = WaitForConfiguration().has_value();
    if (interrupt.Interrupted()) {
        return false;
    }
    if (!applicationAnswered) {
        std::printf("The reader does not answer at %u baud; trying its bootloader anyway.\n",
            static_cast<unsigned>(common.baud));
    }
    std::printf("Switching the reader to its bootloader ...\n");
    std::fflush(stdout);
    handedOver = true;
    return session.ConnectToReader(device, status, errorText) && device != nullptr;
}

int FlashRun::ProgramAndVerify()
{
    ProgrammingProgress progress;
    Worker worker{session, progress, verifyOnly};
    std::thread thread(&Worker::Run, &worker);
    WatchProgress(worker, progress, interrupt);
    thread.join();

    if (worker.verified) {
        if (progress.IsFailed()) {
            std::fprintf(stderr,
                "corvane: warning: a verification pass failed (%s); a later pass matched the whole image.\n",
                session.GetBootloaderFailure().Text().c_str());
        }
        return Verified();
    }
    if (interrupt.Interrupted()) {
        return Interrupted();
    }
    const Stm32Failure failure = session.GetBootloaderFailure();
    const char* what = verifyOnly || worker.programmed ? "Failed to verify binary image on Corvane LX"
                                                       : "Failed to update binary image on Corvane LX";
    return Failed(failure.IsSet() ? std::string(what) + ": " + failure.Text() : std::string(what));
}

int FlashRun::Verified()
{
    // The image has been started; the port goes back to the reader's settings.
    session.DisconnectFromReader(false, errorText);
    session.RequestConfiguration();
    if (const auto configuration = WaitForConfiguration()) {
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
    if (verifyOnly && applicationAnswered) {
        session.DisconnectFromReader(true, errorText);
        std::fprintf(stderr, "The reader runs its firmware again.\n");
        return 1;
    }
    LeaveInBootloader();
    PrintRecovery("The reader stays in its bootloader. To finish the update", options.image);
    return 1;
}

int FlashRun::Interrupted()
{
    if (!handedOver) {
        std::fprintf(stderr, "corvane: Interrupted; the reader was not touched.\n");
        return kInterruptedExit;
    }
    const Stm32Failure failure = session.GetBootloaderFailure();
    if (!failure.IsSet() || failure.step == Stm32Step::Connect) {
        std::fprintf(stderr, "corvane: Interrupted while connecting to the reader's bootloader.\n");
    } else if (failure.cause == Stm32Cause::Interrupted) {
        std::fprintf(stderr, "corvane: Interrupted (%s).\n", failure.StepText().c_str());
    } else {
        std::fprintf(stderr, "corvane: Interrupted after a failure: %s.\n", failure.Text().c_str());
    }
    if (verifyOnly && applicationAnswered && session.HasBootloaderDevice()) {
        session.DisconnectFromReader(true, errorText);
        std::fprintf(stderr, "The reader runs its firmware again.\n");
        return kInterruptedExit;
    }
    LeaveInBootloader();
    PrintRecovery("The reader stays in its bootloader. To finish the update", options.image);
    return kInterruptedExit;
}

void FlashRun::LeaveInBootloader()
{
    if (session.GetState() == ReaderState::ConnectedToBootloader) {
        session.DisconnectFromReader(false, errorText);
    }
}

void FlashRun::PrintRecovery(const char* lead, const std::string& image) const
{
    std::fprintf(stderr, "%s, run:\n  %s\n", lead, RecoveryCommand(common, image).c_str());
}

// Ticks the link in short slices so that an interrupt ends the wait soon.
std::optional<CurrentConfigurationMessage> FlashRun::WaitForConfiguration()
{
    constexpr milliseconds kSlice{200};
    const auto deadline = std::chrono::steady_clock::now() + Seconds(options.timeoutSeconds);
    do {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (auto configuration = link.WaitForConfiguration(std::max(milliseconds(0), std::min(kSlice, left)))) {
            return configuration;
        }
    } while (!interrupt.Interrupted() && std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

void AddFlashOptions(CLI::App& command, FlashOptions& options)
{
    command.add_option("IMAGE", options.image, "The raw binary image")->required();
    command.add_option("--timeout", options.timeoutSeconds, "Seconds to wait for the reader's answers")
        ->capture_default_str();
    command.add_flag("--in-bootloader", options.inBootloader,
        "The reader's bootloader runs already (after a failed or interrupted update): connect to it at "
        "57600 8E1 without asking the reader's firmware first");
}

} // namespace

Command AddFlashCommand(CLI::App& app, const CommonOptions& common)
{
    auto options = std::make_shared<FlashOptions>();
    auto* flash = app.add_subcommand("flash", "Write a firmware image (.bin) to the reader and verify it");
    AddFlashOptions(*flash, *options);
    return {flash, [&common, options] { return FlashRun(common, *options, false).Run(); }};
}

Command AddVerifyCommand(CLI::App& app, const CommonOptions& common)
{
    auto options = std::make_shared<FlashOptions>();
    auto* verify = app.add_subcommand("verify", "Compare the reader's firmware with an image (.bin)");
    AddFlashOptions(*verify, *options);
    return {verify, [&common, options] { return FlashRun(common, *options, true).Run(); }};
}

} // namespace corvane::cli
