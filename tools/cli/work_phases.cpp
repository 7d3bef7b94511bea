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

// One phase at a time: a bar redrawn in place on a terminal, a line per
// change otherwise.
class WorkPhases::View {
public:
    explicit View(bool terminal) : terminal(terminal) { }

    void Show(const char* phase, unsigned percent)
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
            std::printf("\r%-11s [%s%s] %3u%%", phase, std::string(filled, '#').c_str(),
                std::string(kWidth - filled, ' ').c_str(), percent);
            lineOpen = true;
        } else {
            std::printf("%s: %u%%\n", phase, percent);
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
    const char* shownPhase = nullptr;
    unsigned shownPercent = 1000;
};

WorkPhases::WorkPhases(std::vector<const char*> phaseNames)
    : names(std::move(phaseNames)), records(std::make_unique<ProgrammingProgress[]>(names.size()))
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
    View view(IsTerminal(stdout));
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
            view.EndLine();
            std::printf("Stopping once the block on the wire is done ...\n");
            std::fflush(stdout);
            return;
        }
        showUpTo(current.load());
        std::this_thread::sleep_for(kRedrawPeriod);
    }
    if (!interrupt.Interrupted()) {
        showUpTo(current.load());
    }
    view.EndLine();
}

} // namespace corvane::cli
