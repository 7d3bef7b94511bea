// The log pane: one line per card read, Pause and Clear.
//
// logText is the authority and the pane always shows it whole, scrolled to
// its end with the caret after it. While the pane still holds exactly
// logText, a new line is added to it instead of rewriting it, so that a card
// read costs the same however long the log has grown.
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "app/corvane_lx_setup_dialog.h"
#include "reader/display_text.h"

namespace corvane {

namespace {

constexpr const char* kLineBreak = "\r\n";

// The pane's own text for logText: its lines as the pane's paragraphs.
QString PaneText(const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1String(kLineBreak), QLatin1String("\n"));
    return shown;
}

}  // namespace

void CorvaneLxSetupDialog::ShowCardRead(const std::string& text)
{
    const std::optional<std::string> line = CardReadLine(text);
    if (!line) {
        return;  // not a reader id: traced, not shown
    }
    AppendLog(QString::fromLatin1(line->data(), static_cast<qsizetype>(line->size())));
}

void CorvaneLxSetupDialog::AppendLog(const QString& line)
{
    const bool separated = !logText.isEmpty();
    if (separated) {
        logText += QLatin1String(kLineBreak);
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
    writingLogPane = true;
    QTextCursor cursor(logEdit.document());
    cursor.movePosition(QTextCursor::End);
    if (separated) {
        cursor.insertBlock();
    }
    cursor.insertText(line);
    writingLogPane = false;
    MoveLogCaretToEnd();
}

void CorvaneLxSetupDialog::ShowWholeLog()
{
    writingLogPane = true;
    logEdit.setPlainText(PaneText(logText));
    writingLogPane = false;
    logPaneHoldsLogText = true;
    MoveLogCaretToEnd();
}

void CorvaneLxSetupDialog::MoveLogCaretToEnd()
{
    QTextCursor cursor = logEdit.textCursor();
    cursor.movePosition(QTextCursor::End);
    logEdit.setTextCursor(cursor);
    logEdit.ensureCursorVisible();
}

void CorvaneLxSetupDialog::OnBnClickedPause()
{
    if (logPaused) {
        logPaused = false;
        ShowWholeLog();
        return;
    }
    logPaused = true;
}

void CorvaneLxSetupDialog::OnBnClickedClear()
{
    logText.clear();
    writingLogPane = true;
    logEdit.setPlainText(logText);
    writingLogPane = false;
    logPaneHoldsLogText = true;
}

}  // namespace corvane
