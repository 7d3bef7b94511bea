// corvane flash / corvane verify: the re-program dialog's sequence on a terminal.
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "flasher/device_details.h"
#include "reader/display_text.h"
#include "tools/cli/command_support.h"
#include "tools/cli/console.h"
#include "tools/cli/port_argument.h"

namespace corvane::cli {

namespace {

using std::chrono::milliseconds;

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

    // The dialog's worker: program (no restart), verify (restart), hand back.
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
        session.VerifyProgram(errorText, progress, true);
        session.DisconnectFromReader(true, errorText);
        phase = Phase::Done;
    }
};

bool ImageFits(HalvernLxInterface& session, const Stm32Device& device, std::string& message)
{
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    session.GetProgramData(data, size);
    const std::uint32_t flashSize = device.flashEnd - device.flashStart;
    if (size <= flashSize) {
        return true;
    }
    message = "Program (size: " + std::to_string(size)
        + ") will not fit in device flash (size: " + std::to_string(flashSize) + ").";
    return false;
}

void WatchProgress(Worker& worker, ProgrammingProgress& progress)
{
    ProgressView view(IsTerminal(stdout));
    while (true) {
        const Phase phase = worker.phase.load();
        if (phase == Phase::Done) {
            break;
        }
        view.Show(phase, progress.ProgressPercent());
        std::this_thread::sleep_for(milliseconds(100));
    }
    if (worker.programmed || worker.verifyOnly) {
        view.Show(Phase::Verifying, progress.ProgressPercent());
    }
    view.EndLine();
}

struct FlashOptions {
    std::string image;
    double timeoutSeconds = 3.0;
};

// verifyOnly: the hand-over and the verification, without programming.
int RunFlash(const CommonOptions& common, const FlashOptions& options, bool verifyOnly)
{
    const std::string& imagePath = options.image;
    const double timeoutSeconds = options.timeoutSeconds;
    ReaderLink link;
    HalvernLxInterface& session = link.Session();
    std::string errorText;
    if (!session.LoadProgramFile(imagePath, errorText)) {
        return Fail(errorText);
    }
    std::string displayName;
    std::string message;
    if (!ResolvePortArgument(common.port, displayName, message)) {
        return Fail(message);
    }
    if (!link.Open(displayName, common.baud, errorText)) {
        return Fail(errorText);
    }
    const auto timeout = milliseconds(static_cast<std::int64_t>(timeoutSeconds * 1000));
    if (!link.WaitForConfiguration(timeout)) {
        std::printf("The reader does not answer at %u baud; trying its bootloader anyway.\n",
            static_cast<unsigned>(common.baud));
    }
    std::printf("Switching the reader to its bootloader ...\n");
    std::fflush(stdout);
    const Stm32Device* device = nullptr;
    Stm32BootloaderStatus status;
    if (!session.ConnectToReader(device, status, errorText) || device == nullptr) {
        session.DisconnectFromReader(false, errorText);
        return Fail("Failed to connect to Corvane LX.");
    }
    std::fputs(WithLineFeeds(DeviceDetailsText(*device, status)).c_str(), stdout);
    if (!ImageFits(session, *device, message)) {
        session.DisconnectFromReader(true, errorText); // nothing was erased: start the old firmware again
        return Fail(message);
    }

    ProgrammingProgress progress;
    Worker worker{session, progress, verifyOnly};
    std::thread thread(&Worker::Run, &worker);
    WatchProgress(worker, progress);
    thread.join();

    if (!progress.IsFinished() || progress.IsFailed()) {
        return Fail(verifyOnly ? "Failed to verify binary image on Corvane LX."
                               : "Failed to update binary image on Corvane LX.");
    }
    session.RequestConfiguration();
    if (const auto configuration = link.WaitForConfiguration(timeout)) {
        std::printf("Verified. The reader runs its firmware again (Firmware CRC: %s).\n",
            CrcText(configuration->GetFirmwareCrc()).c_str());
    } else {
        std::printf("Verified. The reader has not answered since its restart.\n");
    }
    return 0;
}

} // namespace

Command AddFlashCommand(CLI::App& app, const CommonOptions& common)
{
    auto options = std::make_shared<FlashOptions>();
    auto* flash = app.add_subcommand("flash", "Write a firmware image (.bin) to the reader and verify it");
    flash->add_option("IMAGE", options->image, "The raw binary image")->required();
    flash->add_option("--timeout", options->timeoutSeconds, "Seconds to wait for the reader's answers")
        ->capture_default_str();
    return {flash, [&common, options] { return RunFlash(common, *options, false); }};
}

Command AddVerifyCommand(CLI::App& app, const CommonOptions& common)
{
    auto options = std::make_shared<FlashOptions>();
    auto* verify = app.add_subcommand("verify", "Compare the reader's firmware with an image (.bin)");
    verify->add_option("IMAGE", options->image, "The raw binary image")->required();
    verify->add_option("--timeout", options->timeoutSeconds, "Seconds to wait for the reader's answers")
        ->capture_default_str();
    return {verify, [&common, options] { return RunFlash(common, *options, true); }};
}

} // namespace corvane::cli
