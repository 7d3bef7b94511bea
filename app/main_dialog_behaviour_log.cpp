// The log pane: one line per card read, Pause and Clear; and the record of
// the card reads with their times that Save Log writes.
//
// logText is the authority and the pane always shows it whole, scrolled to
// its end with the caret after it. While the pane still holds exactly
// logText, a new line is added to it instead of rewriting it, so that a card
// read costs the same however long the log has grown.
#include <optional>

#include "app/dialog_templates.h"
#include "app/main_dialog_behaviour.h"
#include "reader/display_text.h"

namespace corvane {

namespace {

constexpr const char* kLineBreak = "\r\n";

} // namespace

void MainDialogBehaviour::ShowCardRead(const std::string& text)
{
    const std::optional<std::string> line = CardReadLine(text);
    if (!line) {
        return; // not a reader id: traced, not shown
    }
    RecordCardRead(text);
    AppendLog(*line);
}

void MainDialogBehaviour::AppendLog(const std::string& line)
{
    const bool separated = !logText.empty();
    if (separated) {
        logText += kLineBreak;
    }
    logText += line;
    if (logPaused) {
        logPaneHoldsLogText = false;
        return;
    }
    if (!logPaneHoldsLogText) {
        ShowWholeLog();
        return;
    }
    face.AppendLineShowEnd(kIdLog, line, separated);
}

void MainDialogBehaviour::ShowWholeLog()
{
    face.SetTextShowEnd(kIdLog, logText);
    logPaneHoldsLogText = true;
}

void MainDialogBehaviour::OnBnClickedPause()
{
    if (logPaused) {
        logPaused = false;
        ShowWholeLog();
        return;
    }
    logPaused = true;
}

void MainDialogBehaviour::OnBnClickedClear()
{
    logText.clear();
    cardReads.clear();
    face.SetItemText(kIdLog, logText);
    logPaneHoldsLogText = true;
}

} // namespace corvane
