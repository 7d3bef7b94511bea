// The main window confirms its writes against the simulated reader: after
// "Set Parameters" and "Set Defaults" it reads the configuration back and
// says whether the reader took it (a line in the log) or not (a message box
// naming each field, or saying the reader did not answer); a value it cannot
// send is named in a message box and nothing goes out.

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMessageBox>
#include <QPointer>
#include <QtTest>

#include "app/corvane_lx_setup_dialog.h"
#include "reader/reader_message.h"
#include "support/beep.h"
#include "tests/app/main_dialog_fixture.h"
#include "tests/common/temp_port_map.h"
#include "tests/common/trace_capture.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

// The message boxes the window asked for, in order.
struct Boxes {
    std::vector<std::string> texts;
    void Attach(CorvaneLxSetupDialog& dialog)
    {
        // The request is recorded and returns at once, so no box has to be closed. The handler
        // keeps the addresses of this object and the dialog, so neither may move while the window
        // can still report.
        dialog.SetMessageBoxHandler([this, &dialog](const std::string& caption, const std::string& text) {
            // A failed comparison returns from this handler only: the text is then not recorded,
            // and the calling test goes on.
            QCOMPARE(QString::fromStdString(caption), dialog.windowTitle());
            texts.push_back(text);
        });
    }
};

// Runs `handle` on the first message box other than `except` to be shown
// (a box made after `except` has gone may take its address).
void WhenBoxShown(std::function<void(QMessageBox*)> handle, QMessageBox* exceptBox = nullptr)
{
    const QPointer<QMessageBox> except(exceptBox);
    auto* timer = new QTimer;
    // The count sits behind a shared pointer because a lambda's own copies are const and could not
    // be incremented.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, handle, except] {
        QMessageBox* box = nullptr;
        // Polling from a timer also works while a modal box runs its own event loop, when the code
        // that opened the box has not yet returned.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* candidate = qobject_cast<QMessageBox*>(widget);
            if (candidate != nullptr && candidate != except.data() && candidate->isVisible()) {
                box = candidate;
            }
        }
        // At 10 ms a try this gives up after about 10 seconds, and then `handle` is never called;
        // a test has to notice that by its own checks.
        if (box != nullptr || ++*tries > 1000) {
            // Stopped before `handle` runs, since that may itself process events and would
            // otherwise let this timer fire again for the same box. The deletion is deferred
            // because the timer's own signal is still being delivered.
            timer->stop();
            timer->deleteLater();
            if (box != nullptr) {
                handle(box);
            }
        }
    });
    timer->start(10);
}

bool HasSetConfiguration(const Bytes& wire)
{
    for (const Bytes& frame : Frames(wire)) {
        // The size test comes first, so a frame shorter than two bytes is skipped without reading
        // past its end.
        if (frame.size() >= 2 && frame[0] == 0x10 && frame[1] == 0x02) {
            return true;
        }
    }
    return false;
}

} // namespace

// Each test builds the port map first, then the reader or line, then the window. Destruction runs
// the other way, so the window goes while its reader and port map still exist.
class MainDialogConfirmationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { SetBeepHandler(&SilentBeep); }
    void cleanupTestCase() { SetBeepHandler(nullptr); }

    void writesAreReadBackAndJudged();
    void refusedValuesAreNamedAndNothingIsSent();
    void silentReaderAfterTheWrite();
    void realMessageBoxesOneAtATime();
};

// Each row: a reader, what the user does, then the one log line or the one
// message box that must follow once the read-back has settled.
void MainDialogConfirmationTest::writesAreReadBackAndJudged()
{
    // Every row sets exactly one of logLine and box, so a row checks both that the right report
    // came and that the other kind did not. speedAfter is the speed of the window's port, which
    // can differ from the reader's.
    struct Case {
        const char* name;
        std::function<void(ReaderSimulatorOptions&)> reader;
        std::function<void(CorvaneLxSetupDialog&)> act;
        const char* logLine; // nullptr: none
        const char* box; // nullptr: none
        std::uint32_t speedAfter;
    };
    const auto setParameters
        = [](CorvaneLxSetupDialog& d) { QTest::mouseClick(Button(d, kIdSetParameters), Qt::LeftButton); };
    // The returned action copies its captures; `text` is copied as a pointer, so it must point to
    // something lasting, such as a string literal.
    const auto typeAndSet = [setParameters](int id, const char* text) {
        return [=](CorvaneLxSetupDialog& d) {
            Type(Edit(d, id), text);
            setParameters(d);
        };
    };
    const Case cases[] = {
        {"all taken", [](ReaderSimulatorOptions&) {},
            [setParameters](CorvaneLxSetupDialog& d) {
                Type(Edit(d, kIdRadioPowerEdit), "18");
                Type(Edit(d, kIdPulsePeriodEdit), "2000");
                Choose(Combo(d, kIdModeList), "HID");
                setParameters(d);
            },
            "The reader took the settings.", nullptr, 57600},
        {"radio power kept",
            [](ReaderSimulatorOptions& o) { o.application.keepSetting = ConfigurationSetting::RadioPower; },
            typeAndSet(kIdRadioPowerEdit, "18"), nullptr,
            "The reader did not take all of the settings:\n\nRadio Power: sent 18 dBm, the reader reports 25 dBm.",
            57600},
        {"mode kept", [](ReaderSimulatorOptions& o) { o.application.keepSetting = ConfigurationSetting::SerialMode; },
            [setParameters](CorvaneLxSetupDialog& d) {
                Choose(Combo(d, kIdModeList), "HID");
                setParameters(d);
            },
            nullptr, "The reader did not take all of the settings:\n\nMode: sent HID, the reader reports ASCII.",
            57600},
        {"defaults taken", [](ReaderSimulatorOptions& o) { o.configuration.radioPower = 7; },
            [](CorvaneLxSetupDialog& d) { QTest::mouseClick(Button(d, kIdSetDefaults), Qt::LeftButton); },
            "The reader took the default settings.", nullptr, 57600},
        {"defaults, pulse width kept",
            [](ReaderSimulatorOptions& o) {
                // The reader starts at 40, away from the default of 80. Had it started at 80, a
                // reader that kept its pulse width would look the same as one that took the
                // default.
                o.configuration.pulseWidth = 40;
                o.application.keepSetting = ConfigurationSetting::PulseWidth;
            },
            [](CorvaneLxSetupDialog& d) { QTest::mouseClick(Button(d, kIdSetDefaults), Qt::LeftButton); }, nullptr,
            "The reader did not take all of the default settings:\n\n"
            "Pulse Width: sent 80 \u03bcsec, the reader reports 40 \u03bcsec.",
            57600},
        {"an answer asked for before the write is not the read-back", [](ReaderSimulatorOptions&) {},
            [setParameters](CorvaneLxSetupDialog& d) {
                // This request's answer still carries the old radio power of 25. Taken for the
                // read-back, it would be compared with the 18 just sent and reported as a setting
                // not taken.
                QTest::mouseClick(Button(d, kIdGetParameters), Qt::LeftButton);
                Type(Edit(d, kIdRadioPowerEdit), "18");
                setParameters(d);
            },
            "The reader took the settings.", nullptr, 57600},
        {"new baud rate, read back at it", [](ReaderSimulatorOptions&) {},
            [setParameters](CorvaneLxSetupDialog& d) {
                Choose(Combo(d, kIdBaudRateList), "38400");
                Type(Edit(d, kIdRadioPowerEdit), "18");
                setParameters(d);
            },
            "The reader took the settings.", nullptr, 38400},
        {"new baud rate not taken",
            [](ReaderSimulatorOptions& o) { o.application.keepSetting = ConfigurationSetting::BaudRate; },
            [setParameters](CorvaneLxSetupDialog& d) {
                // The window moves to 19200 while the reader stays at 57600, so the read-back gets
                // no answer and the time-out decides the outcome.
                Choose(Combo(d, kIdBaudRateList), "19200");
                setParameters(d);
            },
            nullptr,
            "The reader did not answer the read-back of the settings at 19200 baud within 1 second: whether it "
            "took them is not known.\n\nIf it did not take the new baud rate, it still talks at 57600 baud.",
            19200},
    };
    for (const Case& c : cases) {
        testing::TempPortMap portMap;
        ReaderSimulatorOptions options;
        // The options are adjusted before the reader is built from them, and each row starts from
        // fresh ones, so no setting carries over to the next row.
        c.reader(options);
        RegisteredReader reader(options);
        QVERIFY2(reader.Started(), c.name);
        CorvaneLxSetupDialog dialog;
        Boxes boxes;
        boxes.Attach(dialog);
        // 1000 ms is what the last row's text calls "1 second"; changing one means changing the
        // other.
        dialog.Behaviour().SetConfirmationTimeout(1000);
        dialog.show();
        // The window reads the configuration on its own after opening. Waiting for it fills the
        // fields, and keeps that first request out of the bytes and log lines examined below.
        QVERIFY2(WaitForConfiguration(dialog), c.name);
        const QStringList before = LogLines(dialog);
        reader.Simulator().ClearReceivedBytes();

        c.act(dialog);
        // Checked before the wait: if the press had started no confirmation, the wait below would
        // succeed at once and prove nothing.
        QVERIFY2(dialog.Behaviour().IsConfirmationPending(), c.name);
        QVERIFY2(WaitFor([&] { return !dialog.Behaviour().IsConfirmationPending(); }), c.name);

        // Only lines added since the press count, so whatever the log held after opening does not
        // matter.
        QStringList added = LogLines(dialog).mid(before.size());
        QCOMPARE(added, c.logLine ? QStringList{c.logLine} : QStringList{});
        QCOMPARE(boxes.texts, c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
        QCOMPARE(dialog.Session().Port().GetBaudRate(), c.speedAfter);
        // Written first, then asked for: a Set Configuration, then a Get
        // Configuration, at the speed the Set Configuration names.
        const std::vector<Bytes> frames = Frames(reader.Simulator().ReceivedBytes());
        // Left out for the row where the baud rate is not taken: the port is then at 19200 and the
        // simulator at 57600, so the read-back request cannot be expected to arrive as a readable
        // frame.
        if (c.speedAfter == reader.Simulator().LineSpeed()) {
            // Index of the Set Configuration. It is 1 in the row that presses Get Parameters
            // first, where three frames arrive (Get, Set, Get), and 0 in the others, where two do.
            // Either way two frames remain from this index on.
            const std::size_t set = frames.size() >= 3 && frames[0] == WireBytes(GetConfigurationMessage()) ? 1 : 0;
            QVERIFY2(frames.size() == set + 2, c.name);
            QCOMPARE(frames[set][1], std::uint8_t{0x02});
            QCOMPARE(frames[set + 1], WireBytes(GetConfigurationMessage()));
            // The answer fills the fields as any answer does.
            QVERIFY2(!dialog.IsDirty(), c.name);
        }
    }
}

// One window and one reader serve all rows. Each row ends with a Get Parameters that puts valid
// values back into the fields, so the next row's box names only its own fields.
void MainDialogConfirmationTest::refusedValuesAreNamedAndNothingIsSent()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    RegisteredReader reader;
    QVERIFY(reader.Started());
    CorvaneLxSetupDialog dialog;
    Boxes boxes;
    boxes.Attach(dialog);
    dialog.show();
    QVERIFY(WaitForConfiguration(dialog));

    // Several values would look different if cut down to a narrower integer: 300 in eight bits is
    // 44 and 70000 in sixteen bits is 4464, both inside their ranges, while 256 and 65536 become
    // 0. The expected texts show the number as typed, so the range has to be checked on the full
    // value.
    const struct {
        // Field id and text pairs, typed in order. The row with two bad fields expects both in a
        // single box, one line each.
        std::vector<std::pair<int, const char*>> typed;
        const char* box;
    } cases[] = {
        {{{kIdRadioPowerEdit, "256"}},
            "Nothing was sent to the reader:\n\nRadio Power 256 is outside its range, 2 to 25 dBm."},
        {{{kIdPulseWidthEdit, "300"}},
            "Nothing was sent to the reader:\n\nPulse Width 300 is outside its range, 20 to 100 \u03bcsec."},
        {{{kIdTimedIntervalEdit, ""}},
            "Nothing was sent to the reader:\n\nTimed Interval is empty; its range is 250 to 5000 msec."},
        {{{kIdTimedIntervalEdit, "65536"}, {kIdPulsePeriodEdit, "70000"}},
            "Nothing was sent to the reader:\n\nTimed Interval 65536 is outside its range, 250 to 5000 msec.\n"
            "Pulse Period 70000 is outside its range, 200 to 20000 \u03bcsec."},
        {{{kIdRadioPowerEdit, "0"}},
            "Nothing was sent to the reader:\n\nRadio Power 0 is outside its range, 2 to 25 dBm."},
    };
    const Bytes marker = WireBytes(GetConfigurationMessage());
    for (const auto& c : cases) {
        const QString label = QString::fromUtf8(c.box);
        for (const auto& [id, text] : c.typed) {
            Type(Edit(dialog, id), text);
        }
        // Cleared after the typing and just before the press, so that everything recorded from
        // here on comes from the buttons.
        reader.Simulator().ClearReceivedBytes();
        trace.Clear();
        boxes.texts.clear();
        QTest::mouseClick(Button(dialog, kIdSetParameters), Qt::LeftButton);
        // Compared without waiting: the refusal must be reported within the click itself.
        QCOMPARE(boxes.texts, std::vector<std::string>{c.box});
        QVERIFY2(trace.Contains("Invalid parameter."), qPrintable(label));
        QVERIFY2(!dialog.Behaviour().IsConfirmationPending(), qPrintable(label));
        // The Get Configuration marks the end of what the press sent: nothing.
        QTest::mouseClick(Button(dialog, kIdGetParameters), Qt::LeftButton);
        // The line keeps its order, so once this request has arrived, anything the refused press
        // had sent would already stand in front of it.
        QVERIFY2(WaitFor([&] { return Contains(reader.Simulator().ReceivedBytes(), marker); }), qPrintable(label));
        QCOMPARE(Frames(reader.Simulator().ReceivedBytes()), std::vector<Bytes>{marker});
        QVERIFY(!HasSetConfiguration(reader.Simulator().ReceivedBytes()));
        // The answer refills the fields. Going on before that would leave this row's bad value in
        // place, to be named again in the next row's box.
        QVERIFY2(WaitFor([&] { return !dialog.IsDirty(); }), qPrintable(label)); // valid values shown again
    }
    // Seen from the reader's side, the radio power is still the 25 it started with.
    QCOMPARE(reader.Simulator().Configuration().radioPower, std::uint8_t{25});
}

// A reader that answers once and then stays silent: the write goes out, the
// read-back is asked for, and after the time-out the window says so.
void MainDialogConfirmationTest::silentReaderAfterTheWrite()
{
    testing::TempPortMap portMap;
    // A bare line with no simulator behind it: the test plays the reader and answers only when it
    // writes bytes itself.
    RegisteredLine line(kReaderCom, "USB Serial Port");
    QVERIFY(line.Started());
    CorvaneLxSetupDialog dialog;
    Boxes boxes;
    boxes.Attach(dialog);
    dialog.Behaviour().SetConfirmationTimeout(500);
    dialog.show();
    const Bytes request = WireBytes(GetConfigurationMessage());
    // The window asks for the configuration when it opens. The answer is written only after that
    // request has fully arrived, and nothing else must have been sent.
    QVERIFY(WaitFor([&] { return line.Received() == request; }));
    ReaderConfiguration configuration;
    const CurrentConfigurationMessage answer(1, 5, 0x1234, 2, 3, false, configuration);
    // The only answer this reader ever gives. It lets the window fill its fields, and every later
    // request goes unanswered.
    QVERIFY(line.Pty().WriteAll(answer.Data(), answer.FrameSize()));
    QVERIFY(WaitForConfiguration(dialog));

    Type(Edit(dialog, kIdRadioPowerEdit), "12");
    QTest::mouseClick(Button(dialog, kIdSetParameters), Qt::LeftButton);
    // Only the 12 was typed; the other values are those the answer put into the fields. A write
    // carries the whole configuration, not just the changed field.
    const Bytes written = WireBytes(SetConfigurationMessage(250, 12, 1, 80, 1600, 2, 57600, 1));
    // Three frames in all: the opening request, the write and the read-back request.
    QVERIFY(WaitFor([&] { return Frames(line.Received()).size() == 3; }));
    QCOMPARE(Frames(line.Received()), (std::vector<Bytes>{request, written, request}));
    // The read-back request has only just been seen and the 500 ms are still running, so a box
    // here would mean the window gave up too early.
    QVERIFY(boxes.texts.empty());
    QVERIFY(WaitFor([&] { return !boxes.texts.empty(); }));
    // The text gives the time in whole seconds, so the 500 ms time-out reads as 1 second.
    QCOMPARE(boxes.texts,
        std::vector<std::string>{"The reader did not answer the read-back of the settings at 57600 baud within 1 "
                                 "second: whether it took them is not known."});
    QVERIFY(!dialog.Behaviour().IsConfirmationPending());
    // Silence must not be logged as success: the box is the only report.
    QVERIFY(LogLines(dialog).isEmpty());
}

// The real message boxes, one at a time. A value refused while an earlier
// write waits for its read-back: the refusal's box opens from the click, the
// timer runs under it (a card read reaches the log), the read-back comes and
// finds the reader kept a setting, and that box follows once the first has
// closed. Saved to CORVANE_SHOT_DIR when set.
void MainDialogConfirmationTest::realMessageBoxesOneAtATime()
{
    testing::TempPortMap portMap;
    ReaderSimulatorOptions options;
    options.application.keepSetting = ConfigurationSetting::TimedInterval;
    RegisteredReader reader(options);
    QVERIFY(reader.Started());
    CorvaneLxSetupDialog dialog;
    dialog.show();
    QVERIFY(WaitForConfiguration(dialog));

    QStringList texts;
    // The highest number of boxes found open whenever one is handled; anything above 1 means two
    // overlapped.
    int mostOpen = 0;
    bool timerRanUnderIt = false;
    const auto openBoxes = [] {
        int open = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // The conditional covers the whole && expression, so only a widget that is a message
            // box and visible adds 1.
            open += qobject_cast<QMessageBox*>(widget) != nullptr && widget->isVisible() ? 1 : 0;
        }
        return open;
    };
    const auto seen = [&](QMessageBox* box, const char* shot) {
        texts << box->text();
        mostOpen = std::max(mostOpen, openBoxes());
        // Without the variable getenv gives null and no picture is saved; the checks are the same
        // either way.
        if (const char* directory = std::getenv("CORVANE_SHOT_DIR")) {
            box->grab().save(QString::fromUtf8(directory) + "/" + shot);
        }
    };
    // Armed before the clicks, because the refusal's box opens inside the second click and holds
    // it up. The polling timer runs in the box's own event loop and is what closes it.
    WhenBoxShown([&](QMessageBox* box) {
        seen(box, "main-refused.png");
        // The next box, whenever it comes (never while this one is open).
        WhenBoxShown(
            [&](QMessageBox* next) {
                seen(next, "main-not-taken.png");
                // Closes the second box; otherwise it would stay open and the final wait for no
                // open boxes would fail.
                next->accept();
            },
            box);
        // Queued while the first box is open, so its log line can appear only if the window keeps
        // serving the port underneath.
        reader.Simulator().QueueCardRead(12, 345);
        // Both must happen before the first box closes: the read-back has been judged and the card
        // read has been logged. The kept setting is reported by a box and not in the log, so the
        // one line is the card's.
        timerRanUnderIt
            = WaitFor([&] { return !dialog.Behaviour().IsConfirmationPending() && LogLines(dialog).size() == 1; });
        // Accepted only after the wait, so the second report is already due while this box is
        // still open and has to be held back until now.
        box->accept();
    });
    // A valid change, but the reader is set to keep its interval of 250. The press leaves a
    // confirmation pending, and the refused value is typed before its read-back is judged.
    Type(Edit(dialog, kIdTimedIntervalEdit), "1000");
    QTest::mouseClick(Button(dialog, kIdSetParameters), Qt::LeftButton);
    Type(Edit(dialog, kIdRadioPowerEdit), "256");
    QTest::mouseClick(Button(dialog, kIdSetParameters), Qt::LeftButton);
    // Waits for both boxes to have been seen and closed, so the results gathered in the handlers
    // are final before they are checked.
    QVERIFY(WaitFor([&] { return texts.size() == 2 && openBoxes() == 0; }));
    QVERIFY(timerRanUnderIt);
    QCOMPARE(mostOpen, 1);
    // The order matters: the refusal comes first although its press came second, because the
    // earlier write is judged only while the refusal's box is open.
    QCOMPARE(texts,
        QStringList({"Nothing was sent to the reader:\n\nRadio Power 256 is outside its range, 2 to 25 dBm.",
            "The reader did not take all of the settings:\n\nTimed Interval: sent 1000 msec, the reader reports "
            "250 msec."}));
    // Still one line after both boxes have closed: neither the refusal nor the kept setting adds
    // to the log.
    QCOMPARE(LogLines(dialog).size(), 1);
    QVERIFY(LogLines(dialog).front().endsWith("Facility Code: 12 Tag ID: 345"));
}

// Supplies main with the application object that widgets need, then runs each test slot in the
// order declared.
QTEST_MAIN(MainDialogConfirmationTest)
#include "main_dialog_confirmation_test.moc"
