/*
 * Runs flash or verify on several ports in parallel. Prepare checks the ports and the image and
 * builds one PortRun for each port, Start gives each a thread with its own FlashRun, and Show
 * polls them from the calling thread until all have ended. Only after the threads are joined does
 * Report print the captured texts and the table. The runs share the options and the interrupt
 * watch; each thread writes its results into its own PortRun, and the atomic ended flag says when
 * these may be read.
 */
#include "tools/cli/flash_many.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "tools/cli/command_support.h"
#include "tools/cli/console.h"
#include "tools/cli/many_progress.h"
#include "tools/cli/port_argument.h"
#include "tools/cli/summary_table.h"

namespace corvane::cli {

namespace {

using ManyClock = std::chrono::steady_clock;

// Also bounds how late Show notices an interrupt or the end of the last run: about 100 ms.
constexpr auto kManyRedrawPeriod = std::chrono::milliseconds(100);

// One port's run and what the others may see of it.
struct PortRun {
    // Takes a copy of the common options, since the port is replaced by this run's own. The phases
    // are made quiet because Show draws the progress of all the runs together.
    PortRun(std::string label, std::string argument, const CommonOptions& shared, bool verifyOnly)
        : label(std::move(label)), common(shared), phases(FlashRun::PhaseNames(verifyOnly), true)
    {
        common.port = argument;
        common.ports = {argument};
    }

    const std::string label; // the port as the tool lists it
    CommonOptions common; // --port names this port alone
    RunOutput output = RunOutput::Captured();
    WorkPhases phases;
    std::atomic<bool> ended{false};
    // Written by the run's thread before ended is set, read after.
    FlashOutcome outcome;
    double seconds = 0;
    std::thread thread;
};

// Takes a snapshot of a run that may still be working. Phases begin in order, so the first one not
// begun ends the list: with programming done and verifying at 40 percent, percents holds two
// values and phase is 1. The result is read only once ended is set, because the run's thread
// writes it without a lock.
PortState StateOf(const PortRun& run, std::size_t phaseCount)
{
    PortState state;
    for (std::size_t phase = 0; phase < phaseCount && run.phases.Began(phase); ++phase) {
        state.phase = static_cast<int>(phase);
        state.percents.push_back(run.phases.Progress(phase).ProgressPercent());
    }
    if (run.ended.load()) {
        state.result = run.outcome.result;
    }
    return state;
}

// Each line of the text with the port's label in front.
std::string Tagged(const std::string& label, const std::string& text)
{
    // Label "P" and text "a\nb" give "P: a\nP: b\n": a last line without a line feed gets one, so
    // the next port's messages start on a new line. Empty text stays empty.
    std::string tagged;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        tagged += label + ": " + text.substr(start, next - start);
        start = next;
    }
    if (!tagged.empty() && tagged.back() != '\n') {
        tagged += '\n';
    }
    return tagged;
}

class ManyFlash {
public:
    ManyFlash(const CommonOptions& common, const FlashOptions& options, bool verifyOnly)
        : common(common), options(options), verifyOnly(verifyOnly)
    {
    }

    int Run();

private:
    // The ports and the image checked before any reader is touched; an exit code when one fails.
    std::optional<int> Prepare();
    void Start();
    void Show();
    int Report();

    const CommonOptions& common;
    const FlashOptions& options;
    const bool verifyOnly;
    InterruptWatch interrupt; // before the runs' threads
    std::vector<std::unique_ptr<PortRun>> runs;
};

std::optional<int> ManyFlash::Prepare()
{
    if (options.all && !common.ports.empty()) {
        return UsageError("--all takes every USB serial adapter: give it without --port");
    }
    std::vector<std::string> names;
    std::string message;
    if (!ResolvePortArguments(common.ports, options.all, names, message)) {
        return Fail(message);
    }
    // With --all there are no --port values, so the resolved names stand in and the two lists keep
    // matching indexes.
    const std::vector<std::string>& arguments = options.all ? names : common.ports;
    if (const std::string problem = SamePortProblem(names, arguments); !problem.empty()) {
        return UsageError(problem);
    }
    // An image that cannot be written to any reader is refused once, before any is touched.
    HalvernLxInterface probe;
    // Loaded only for this check; each FlashRun loads the file again into a session of its own.
    if (!probe.LoadProgramFile(options.image, message)) {
        return Fail(message);
    }
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    if (!probe.GetProgramData(data, size) || size == 0) {
        return Fail("The image " + options.image + " is empty: nothing to program.");
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Held by pointer: a PortRun has an atomic member and cannot be moved, and its thread
        // needs an address that stays put while the vector grows.
        runs.push_back(std::make_unique<PortRun>(names[i], arguments[i], common, verifyOnly));
    }
    return std::nullopt;
}

void ManyFlash::Start()
{
    for (const std::unique_ptr<PortRun>& run : runs) {
        // The thread captures this pointer by value; the loop's reference is gone by the next
        // pass.
        PortRun* port = run.get();
        port->thread = std::thread([this, port] {
            const auto start = ManyClock::now();
            FlashRun flash(port->common, options, verifyOnly, port->output, interrupt, port->phases);
            flash.Run();
            port->outcome = flash.Outcome();
            port->seconds = std::chrono::duration<double>(ManyClock::now() - start).count();
            // Has to come last: it publishes outcome and seconds to the polling thread, which
            // reads the outcome as soon as it sees the flag.
            port->ended = true;
        });
    }
}

// Draws the runs' progress until all have ended; after an interrupt, says
// that they stop and draws no more.
void ManyFlash::Show()
{
    std::vector<std::string> labels;
    for (const std::unique_ptr<PortRun>& run : runs) {
        labels.push_back(run->label);
    }
    const std::vector<const char*> names = FlashRun::PhaseNames(verifyOnly);
    ManyProgress view(labels, names, ErrorLinesRedraw());
    bool stopping = false;
    for (;;) {
        // Sampled before the drawing, so the pass that finds all ended still draws the final
        // results before it returns. Sampled afterwards, a run ending in between could leave its
        // last state undrawn.
        const bool allEnded = std::all_of(runs.begin(), runs.end(), [](const auto& run) { return run->ended.load(); });
        // The loop goes on after an interrupt, since the runs still have to finish their blocks;
        // only the drawing stops.
        if (interrupt.Interrupted() && !stopping) {
            stopping = true;
            if (!common.quiet) {
                ErrorOut("Stopping once the blocks on the wire are done ...\n");
            }
        }
        if (!common.quiet && !stopping) {
            std::vector<PortState> states;
            for (const std::unique_ptr<PortRun>& run : runs) {
                states.push_back(StateOf(*run, names.size()));
            }
            if (const std::string text = view.Update(states); !text.empty()) {
                ErrorOut(text);
            }
        }
        if (allEnded) {
            return;
        }
        std::this_thread::sleep_for(kManyRedrawPeriod);
    }
}

// Called after the join, so outputs and outcomes no longer change. An interrupt takes precedence
// over the failures in the exit code, and one failed run is enough for 1.
int ManyFlash::Report()
{
    std::vector<SummaryRow> rows;
    bool failed = false;
    for (const std::unique_ptr<PortRun>& run : runs) {
        if (!run->output.OutText().empty()) {
            PrintOut(run->output.OutText() + "\n");
        }
        if (!run->output.ErrText().empty()) {
            ErrorOut(Tagged(run->label, run->output.ErrText()));
        }
        const FlashOutcome& outcome = run->outcome;
        failed = failed || outcome.exitCode != 0;
        rows.push_back({run->label, outcome.chip, outcome.result, run->seconds, outcome.wayBack});
    }
    PrintOut(SummaryTable(rows));
    if (interrupt.Interrupted()) {
        return kInterruptedExit;
    }
    return failed ? 1 : 0;
}

int ManyFlash::Run()
{
    if (const std::optional<int> exitCode = Prepare()) {
        return *exitCode;
    }
    Start();
    Show();
    for (const std::unique_ptr<PortRun>& run : runs) {
        // Needed although Show has seen each ended flag: the thread may still be leaving its
        // function, and destroying a joinable std::thread terminates the process.
        run->thread.join();
    }
    return Report();
}

} // namespace

int FlashMany(const CommonOptions& common, const FlashOptions& options, bool verifyOnly)
{
    return ManyFlash(common, options, verifyOnly).Run();
}

} // namespace corvane::cli
