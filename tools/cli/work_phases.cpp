#include "tools/cli/work_phases.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tools/cli/console.h"

namespace corvane::cli {

namespace {

constexpr auto kRedrawPeriod = std::chrono::milliseconds(100);

} // namespace

// One phase at a time on standard error: a bar redrawn in place on a
// terminal; otherwise, for a log, one line per phase with the value it
// ended at. Quiet shows nothing.
class WorkPhases::View {
public:
    View(bool terminal, bool quiet) : terminal(terminal), quiet(quiet) { }

    void Show(const char* phase, unsigned percent)
    {
        if (quiet || (phase == shownPhase && percent == shownPercent)) {
            return;
        }
        if (phase != shownPhase) {
            EndPhase();
        }
        shownPhase = phase;
        shownPercent = percent;
        if (terminal) {
            const unsigned filled = percent * kWidth / 100;
            char text[128];
            std::snprintf(text, sizeof text, "\r%-11s [%s%s] %3u%%", phase, std::string(filled, '#').c_str(),
                std::string(kWidth - filled, ' ').c_str(), percent);
            ErrorOut(text);
        }
    }

    // The phase shown last has ended: a terminal's bar gets its line break,
    // a log its line.
    void EndPhase()
    {
        if (quiet || shownPhase == nullptr) {
            return;
        }
        ErrorOut(terminal ? std::string("\n") : std::string(shownPhase) + ": " + std::to_string(shownPercent) + "%\n");
        shownPhase = nullptr;
    }

private:
    static constexpr unsigned kWidth = 40;
    bool terminal;
    bool quiet;
    const char* shownPhase = nullptr;
    unsigned shownPercent = 1000;
};

WorkPhases::WorkPhases(std::vector<const char*> phaseNames, bool quiet)
    : names(std::move(phaseNames)), quiet(quiet), records(std::make_unique<ProgrammingProgress[]>(names.size()))
{
}

ProgrammingProgress& WorkPhases::Begin(std::size_t index, bool closeOnFinish)
{
    records[index].Reset(closeOnFinish);
    current = static_cast<int>(index);
    return records[index];
}

void WorkPhases::Watch(const InterruptWatch& interrupt)
{
    View view(IsTerminal(stderr), quiet);
    int shown = -1; // the phase drawn last
    // A phase that has ended shows its last value before the next one starts.
    const auto showUpTo = [&](int phase) {
        for (; shown < phase; ++shown) {
            if (shown >= 0) {
                view.Show(names[shown], records[shown].ProgressPercent());
            }
        }
        if (shown >= 0) {
            view.Show(names[shown], records[shown].ProgressPercent());
        }
    };
    while (!done.load()) {
        if (interrupt.Interrupted()) {
            view.EndPhase();
            if (!quiet) {
                ErrorOut("Stopping once the block on the wire is done ...\n");
            }
            return;
        }
        showUpTo(current.load());
        std::this_thread::sleep_for(kRedrawPeriod);
    }
    if (!interrupt.Interrupted()) {
        showUpTo(current.load());
    }
    view.EndPhase();
}

} // namespace corvane::cli
