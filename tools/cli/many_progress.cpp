#include "tools/cli/many_progress.h"

#include <algorithm>

#include "tools/cli/run_output.h"

namespace corvane::cli {

namespace {

constexpr unsigned kPortBarWidth = 30;

} // namespace

ManyProgress::ManyProgress(std::vector<std::string> portLabels, std::vector<const char*> names, bool redrawLines)
    : labels(std::move(portLabels)), phaseNames(std::move(names)), redraw(redrawLines), phasesShown(labels.size(), 0),
      resultShown(labels.size(), false)
{
    for (const std::string& label : labels) {
        labelWidth = std::max(labelWidth, label.size());
    }
}

std::string ManyProgress::Update(const std::vector<PortState>& states)
{
    return redraw ? Redrawn(states) : NewLines(states);
}

std::string ManyProgress::Line(std::size_t port, const PortState& state) const
{
    std::string text = labels[port] + std::string(labelWidth - labels[port].size(), ' ') + "  ";
    if (state.result) {
        return text + *state.result;
    }
    if (state.phase < 0) {
        return text + "connecting ...";
    }
    const unsigned percent = std::min(state.percents[static_cast<std::size_t>(state.phase)], 100u);
    const unsigned filled = percent * kPortBarWidth / 100;
    return text
        + Formatted("%-11s [%s%s] %3u%%", phaseNames[static_cast<std::size_t>(state.phase)],
            std::string(filled, '#').c_str(), std::string(kPortBarWidth - filled, ' ').c_str(), percent);
}

// Every port's line, over the lines drawn before: the cursor goes up to
// the first of them and each is cleared before it is written again.
std::string ManyProgress::Redrawn(const std::vector<PortState>& states)
{
    std::vector<std::string> lines;
    for (std::size_t port = 0; port < states.size(); ++port) {
        lines.push_back(Line(port, states[port]));
    }
    if (lines == drawn) {
        return "";
    }
    std::string text = drawn.empty() ? std::string() : Formatted("\x1b[%zuA", drawn.size());
    for (const std::string& line : lines) {
        text += "\r\x1b[2K" + line + "\n";
    }
    drawn = std::move(lines);
    return text;
}

// A line for each phase that has ended since the last call, with the value
// it ended at, and one for each run that has ended.
std::string ManyProgress::NewLines(const std::vector<PortState>& states)
{
    std::string text;
    for (std::size_t port = 0; port < states.size(); ++port) {
        const PortState& state = states[port];
        // A run that has ended has ended its last phase too.
        const auto ended = static_cast<std::size_t>(state.result ? state.phase + 1 : std::max(state.phase, 0));
        for (; phasesShown[port] < ended; ++phasesShown[port]) {
            const std::size_t phase = phasesShown[port];
            text += labels[port] + ": " + phaseNames[phase] + ": " + std::to_string(state.percents[phase]) + "%\n";
        }
        if (state.result && !resultShown[port]) {
            resultShown[port] = true;
            text += labels[port] + ": " + *state.result + "\n";
        }
    }
    return text;
}

} // namespace corvane::cli
