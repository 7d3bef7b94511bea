// The main window's log pane: card reads in both serial modes, Pause and Clear.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

#include "app/corvane_lx_setup_dialog.h"
#include "reader/card_data.h"
#include "support/beep.h"
#include "tests/app/main_dialog_fixture.h"
#include "tests/common/temp_port_map.h"
#include "tests/common/trace_capture.h"

using namespace corvane;
using namespace corvane::testing;

// Drives the setup dialog's log pane in three independent tests, each with its own dialog, and
// compares two views of the same history: the stored log text and the lines the pane shows. Reads
// reach the log either through a simulated reader, where the tests must wait for the event loop,
// or by direct calls to the dialog, which take effect at once. The two views agree until Pause
// holds the pane back or someone types into it.
class MainDialogLogTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test and cleanupTestCase once after the last, so the
    // silent handler covers all three tests.
    void initTestCase() { SetBeepHandler(&SilentBeep); }
    void cleanupTestCase() { SetBeepHandler(nullptr); }

    void modeChangeAndCardReadsInBothModes();
    void pauseAndClear();
    void aCardReadIsOneLineOfThePane();
};

// A line longer than the pane is wide stays one line of it (the pane scrolls
// sideways): one read never looks like two.
void MainDialogLogTest::aCardReadIsOneLineOfThePane()
{
    CorvaneLxSetupDialog dialog;
    dialog.show();
    auto* pane = Item<QPlainTextEdit>(dialog, kIdLog);
    // This makes 122 characters. The word after the 60 spaces matters: spaces at the end of a line
    // need not force a wrap, but a word beyond them does.
    const QString longLine = QString(24, 'A') + " | Facility Code: 255 Tag ID: 65535" + QString(60, ' ') + "end";
    // Guards the test itself: if the text fitted the viewport, the checks below would pass even
    // with wrapping on.
    QVERIFY(pane->fontMetrics().horizontalAdvance(longLine) > pane->viewport()->width());
    dialog.AppendLog(longLine);
    dialog.AppendLog("short");
    // Lets pending layout work run first, as a block that has not been laid out reports no lines.
    QCoreApplication::processEvents();
    // Blocks are paragraphs, so this count stays 2 even if the long line wraps; only the lineCount
    // check below would notice a wrap.
    QCOMPARE(pane->document()->blockCount(), 2);
    for (QTextBlock block = pane->document()->begin(); block.isValid(); block = block.next()) {
        QCOMPARE(block.layout()->lineCount(), 1);
    }
}

void MainDialogLogTest::modeChangeAndCardReadsInBothModes()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    RegisteredReader reader;
    QVERIFY(reader.Started());
    CorvaneLxSetupDialog dialog;
    dialog.show();
    QVERIFY(WaitForConfiguration(dialog));

    reader.Simulator().QueueCardRead(123, 45678);
    // The read arrives through the event loop, so wait for the entry to appear before comparing
    // its text.
    QVERIFY(WaitFor([&] { return LogLines(dialog).size() == 1; }));
    const QString asciiLine = "1ABDD9374000000000000000 | Facility Code: 123 Tag ID: 45678";
    QCOMPARE(LogLines(dialog), QStringList({asciiLine}));

    // Choosing a mode only edits the panel and traces the change; the reader is not switched until
    // Set Parameters is pressed.
    Choose(Combo(dialog, kIdModeList), "HID");
    QVERIFY(trace.Contains("Changing serialMode to HID."));
    QVERIFY(Button(dialog, kIdSetParameters)->isEnabled());
    QTest::mouseClick(Button(dialog, kIdSetParameters), Qt::LeftButton);
    // The write is read back, and the log says the reader took it, before
    // the next card is read: lines that land in the same tick would not be
    // seen one at a time.
    QVERIFY(WaitFor([&] { return LogLines(dialog).size() == 2; }));
    QCOMPARE(reader.Simulator().SerialMode(), 2);
    const QString takenLine = "The reader took the settings.";

    // The same card as before, so the facility code and tag must match the first line while the id
    // in front of them takes its HID form.
    reader.Simulator().QueueCardRead(123, 45678);
    QVERIFY(WaitFor([&] { return LogLines(dialog).size() == 3; }));
    const QString hidLine = "010006F764DD3F | Facility Code: 123 Tag ID: 45678";
    QCOMPARE(LogLines(dialog), QStringList({asciiLine, takenLine, hidLine}));
    QCOMPARE(PaneLines(dialog), LogLines(dialog));

    Choose(Combo(dialog, kIdModeList), "ASCII");
    QVERIFY(trace.Contains("Changing serialMode to ASCII."));
}

// Part of the log pane's table: each step, then what logText, the pane and
// the pause state hold.
void MainDialogLogTest::pauseAndClear()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    RegisteredReader reader;
    QVERIFY(reader.Started());
    CorvaneLxSetupDialog dialog;
    dialog.show();
    QVERIFY(WaitForConfiguration(dialog));
    auto* pane = Item<QPlainTextEdit>(dialog, kIdLog);

    const std::string a = BuildAsciiReaderId(1, 1, 0, 1).View().data();
    const QString lineA = QString::fromStdString(a) + " | Facility Code: 1 Tag ID: 1";
    const QString lineB = "0123"; // a HID reader id that does not decode: shown alone
    const QString lineC = "01000400000106 | Facility Code: 0 Tag ID: 0";
    enum class Step { CardA, CardB, CardC, Pause, Clear, Typing, Invalid };
    // Rows build on each other, so their order matters. At index 2 Pause freezes the pane at two
    // lines; the next two reads grow the log to four, and the Pause at index 5 brings the pane
    // level. Typed text is never part of the log: the read at index 7 redraws the pane without it.
    // Clear at index 10 empties both views but leaves the pause on.
    const struct {
        Step step;
        QStringList text;
        QStringList pane;
        bool paused;
    } steps[] = {
        {Step::CardA, {lineA}, {lineA}, false},
        {Step::CardB, {lineA, lineB}, {lineA, lineB}, false},
        {Step::Pause, {lineA, lineB}, {lineA, lineB}, true},
        {Step::CardC, {lineA, lineB, lineC}, {lineA, lineB}, true},
        {Step::CardA, {lineA, lineB, lineC, lineA}, {lineA, lineB}, true},
        {Step::Pause, {lineA, lineB, lineC, lineA}, {lineA, lineB, lineC, lineA}, false},
        {Step::Typing, {lineA, lineB, lineC, lineA}, {lineA, lineB, lineC, lineA + "typed"}, false},
        {Step::CardB, {lineA, lineB, lineC, lineA, lineB}, {lineA, lineB, lineC, lineA, lineB}, false},
        {Step::Invalid, {lineA, lineB, lineC, lineA, lineB}, {lineA, lineB, lineC, lineA, lineB}, false},
        {Step::Pause, {lineA, lineB, lineC, lineA, lineB}, {lineA, lineB, lineC, lineA, lineB}, true},
        {Step::Clear, {}, {}, true},
        {Step::CardC, {lineC}, {}, true},
        {Step::Pause, {lineC}, {lineC}, false},
        {Step::Typing, {lineC}, {lineC + "typed"}, false},
        {Step::Clear, {}, {}, false},
        {Step::CardA, {lineA}, {lineA}, false},
    };
    int index = 0;
    for (const auto& s : steps) {
        switch (s.step) {
        case Step::CardA:
            // Calling the dialog directly needs no waiting, and lets ASCII and HID ids mix in one
            // log without a mode change.
            dialog.ShowCardRead(a);
            break;
        case Step::CardB:
            dialog.ShowCardRead("0123");
            break;
        case Step::CardC:
            dialog.ShowCardRead("01000400000106");
            break;
        case Step::Pause:
            QTest::mouseClick(Button(dialog, kIdPause), Qt::LeftButton);
            break;
        case Step::Clear:
            QTest::mouseClick(Button(dialog, kIdClear), Qt::LeftButton);
            break;
        case Step::Typing:
            // The expected row has the typed text joined to the last line, so the caret must be at
            // the end first.
            pane->moveCursor(QTextCursor::End);
            QTest::keyClicks(pane, "typed");
            break;
        case Step::Invalid:
            // A refused id must leave log, pane and pause state as they were; its trace message is
            // checked after the loop.
            dialog.ShowCardRead("X12");
            break;
        }
        const QString where = QString("step %1").arg(index++);
        QVERIFY2(LogLines(dialog) == s.text, qPrintable(where));
        QVERIFY2(PaneLines(dialog) == s.pane, qPrintable(where));
        QVERIFY2(dialog.IsLogPaused() == s.paused, qPrintable(where));
        // While paused the pane is not kept up to date, so its caret is not checked.
        // characterCount includes the closing paragraph separator, hence the minus one: after
        // Clear the count is 1 and the caret is at 0.
        if (!s.paused && s.step != Step::Typing) {
            // Scrolled to the end, with the caret after the last line.
            QCOMPARE(pane->textCursor().position(), pane->document()->characterCount() - 1);
            QVERIFY(!pane->textCursor().hasSelection());
        }
    }
    // The table presses Pause four times, an even number, so the dialog ends unpaused and the
    // button has its first label again.
    QCOMPARE(Button(dialog, kIdPause)->text(), QString("Pause"));
    QVERIFY(trace.Contains("Received invalid Reader Id."));
    // The last two rows are Clear and one read, so this shows that the first entry in an emptied
    // log gets no line break before it.
    QVERIFY(!dialog.LogText().startsWith("\r\n"));
}

QTEST_MAIN(MainDialogLogTest)
#include "main_dialog_log_test.moc"
