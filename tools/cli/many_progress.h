// The progress of several runs at once (one a port) on standard error, a
// line per port. On a terminal the lines are redrawn in place; otherwise a
// whole line goes out when a port's phase ends ("PORT: Programming: 100%")
// and when its run ends ("PORT: verified"), so that the lines of different
// ports never run into each other.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvane::cli {

// Where one port's run stands.
struct PortState {
    int phase = -1; // the phase begun last; -1 while the run connects
    std::vector<unsigned> percents; // of each phase begun, in order
    std::optional<std::string> result; // once the run has ended: "verified" or what went wrong
};

class ManyProgress {
public:
    // The ports' labels and the phases' names, in their orders.
    ManyProgress(std::vector<std::string> labels, std::vector<const char*> phaseNames, bool redraw);

    // What to write to standard error to show these states (one a port, in
    // the labels' order): empty when nothing shown has changed.
    std::string Update(const std::vector<PortState>& states);

private:
    std::string Line(std::size_t port, const PortState& state) const;
    std::string Redrawn(const std::vector<PortState>& states);
    std::string NewLines(const std::vector<PortState>& states);

    std::vector<std::string> labels;
    std::vector<const char*> phaseNames;
    bool redraw;
    std::size_t labelWidth = 0;
    std::vector<std::string> drawn; // on a terminal: the lines on screen
    std::vector<std::size_t> phasesShown; // otherwise: a port's phases whose end has been shown
    std::vector<bool> resultShown;
};

} // namespace corvane::cli
