// The phases of a long operation on the reader (programming and verifying,
// or reading), each with its own progress record: a worker thread moves from
// one phase to the next, and the command's thread shows their progress on
// standard error: a bar redrawn in place on a terminal, otherwise one line
// per phase once it has ended ("Programming: 100%"). Standard output keeps
// only the command's results.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "flasher/programming_progress.h"
#include "tools/cli/interrupt_watch.h"

namespace corvane::cli {

class WorkPhases {
public:
    // The phases' names as they are shown, in their order; quiet shows no
    // progress at all.
    explicit WorkPhases(std::vector<const char*> names, bool quiet = false);
    WorkPhases(const WorkPhases&) = delete;
    WorkPhases& operator=(const WorkPhases&) = delete;

    // Worker: the phase at index begins; its record, reset.
    ProgrammingProgress& Begin(std::size_t index, bool closeOnFinish = false);
    // Worker: the work has ended (the phase it was in shows its last value).
    void End() { done = true; }

    // Draws the phases until End. Once interrupted, it says the run stops
    // after the block on the wire (unless quiet) and draws no more.
    void Watch(const InterruptWatch& interrupt);

    const ProgrammingProgress& Progress(std::size_t index) const { return records[index]; }
    // Whether the phase at index has begun.
    bool Began(std::size_t index) const { return static_cast<int>(index) <= current.load(); }

private:
    class View;

    std::vector<const char*> names;
    bool quiet;
    std::unique_ptr<ProgrammingProgress[]> records;
    std::atomic<int> current{-1};
    std::atomic<bool> done{false};
};

} // namespace corvane::cli
