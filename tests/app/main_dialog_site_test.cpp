// The main window's site work against the simulated reader: the menu beside
// About, Find Reader and its offer, settings saved and loaded as site
// profiles, the card reads saved as CSV, and "Program Reader" on request.

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include "app/corvane_lx_setup_dialog.h"
#include "app/file_filter.h"
#include "app/setup_options.h"
#include "app/site_menu.h"
#include "support/beep.h"
#include "tests/app/main_dialog_fixture.h"
#include "tests/common/temp_port_map.h"
#include "tests/common/trace_capture.h"
#include "tools/cli/site_profile.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

// The message boxes the window showed, answered at once.
struct Messages {
    // Caption first, text second, in the order the boxes came. Tests that run several cases clear
    // it before each command, so size() == 1 means one box for that command.
    std::vector<std::pair<std::string, std::string>> shown;
    // The handler holds a pointer to this object, so a Messages must stay where it is once
    // attached: a copy would start with the old entries and receive no new ones.
    void Attach(CorvaneLxSetupDialog& dialog)
    {
        dialog.SetMessageBoxHandler(
            [this](const std::string& caption, const std::string& text) { shown.emplace_back(caption, text); });
    }
};

// Read in binary, so the comparisons see the exact bytes, line endings included. A file that
// cannot be opened gives an empty string, which then fails the comparison with the expected text.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Replaces the content of a file that is already there. The stream closes on return, so the text
// is on disk before the command that loads it runs.
void WriteTextFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary);
    file << text;
}

// Splitting keeps the empty piece after a final newline: "a\nb\n" gives "a", "b" and "". The CSV
// test counts on that last entry to prove that the file ends in a newline.
QStringList Lines(const std::string& text)
{
    return QString::fromStdString(text).split('\n');
}

// The speed the session's port is open at; 0 when it is closed.
std::uint32_t OpenSpeed(CorvaneLxSetupDialog& dialog)
{
    // The call fills in both the name and the speed; the name is needed for the call alone and is
    // dropped here.
    std::string name;
    std::uint32_t speed = 0;
    return dialog.Session().IsSerialPortOpen("test", name, speed) ? speed : 0;
}

// Calls the window's command handler directly, so the tests need no menu on the screen to start a
// command.
void Command(CorvaneLxSetupDialog& dialog, unsigned command)
{
    dialog.OnSysCommand(command);
}

// With CORVANE_SHOT_DIR set: the widget as drawn, as <name>.png there.
void Shoot(QWidget& widget, const char* name)
{
    // Without the variable this does nothing, so an ordinary run writes no pictures.
    if (const char* shots = std::getenv("CORVANE_SHOT_DIR")) {
        // The result of save() is ignored: a picture that cannot be written does not fail the
        // test.
        widget.grab().save(QString(shots) + "/" + name + ".png");
    }
}

// A message box as the Qt face shows it.
void ShootMessage(QWidget& parent, const std::pair<std::string, std::string>& message, const char* name)
{
    // The window's own boxes go to the handler set by Messages, so a box with the recorded caption
    // and text is built here just for the picture.
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(message.first), QString::fromStdString(message.second),
        QMessageBox::Ok, &parent);
    // show() returns at once, where exec() would wait for somebody to press OK.
    box.show();
    Shoot(box, name);
}

// Needed after the Find Reader command, which returns while the search is still running. Controls,
// port and messages have their final state only once IsSearching() is false.
bool WaitForSearchEnd(CorvaneLxSetupDialog& dialog)
{
    return WaitFor([&] { return !dialog.Behaviour().IsSearching(); });
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A test that builds a window
// starts with its own port map, so the ports one test registers are not meant for the next; the
// beep handler is the one thing set up for the whole run.
class MainDialogSiteTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test and cleanupTestCase once after the last, so
    // all windows of the run share the silent handler.
    void initTestCase() { SetBeepHandler(&SilentBeep); }
    void cleanupTestCase() { SetBeepHandler(nullptr); }

    void theMenuHoldsTheItemsAfterAbout();
    void findReaderSelectsTheSpeedThatAnswers();
    void findReaderTellsWhatElseAnswered();
    void theSilentReaderIsOfferedTheSearchOnce();
    void loadedSettingsAreWrittenAndSavedAsConfigGetPrintsThem();
    void badProfilesChangeNothing();
    void loadedSettingsWaitForAReaderToWriteTo();
    void saveSettingsRefusesAFieldItCannotSave();
    void saveLogWritesTheCardReadsAsMonitorCsv();
    void programReaderIsShownOnlyOnRequest();
    void aSavedFileGetsTheFiltersExtension();
};

// Has the window fill a plain QMenu and compares the items' texts and command numbers, in order.
// The menu is opened only when a screenshot is wanted.
void MainDialogSiteTest::theMenuHoldsTheItemsAfterAbout()
{
    testing::TempPortMap portMap;
    CorvaneLxSetupDialog dialog;
    QMenu menu;
    dialog.FillContextMenu(menu);
    QStringList texts;
    QList<unsigned> commands;
    // Separators are passed over, so the test does not fix how many there are or where they stand.
    for (const QAction* action : menu.actions()) {
        if (!action->isSeparator()) {
            texts << action->text();
            // Each item carries its command number as the action's data; collected in step with
            // the texts, the two lists match index by index.
            commands << action->data().toUInt();
        }
    }
    // The letter after each & is the item's keyboard key: A, F, S, L and G. They must stay
    // different, which is why the last item marks the g of "Log" and not a letter already used.
    QCOMPARE(texts,
        QStringList({"&About Corvane LX Setup App...", "&Find Reader\u2026", "&Save Settings\u2026",
            "&Load Settings\u2026", "Save Lo&g\u2026"}));
    // The numbers are written out rather than taken from the named constants, so a changed
    // constant shows up here.
    QCOMPARE(commands, QList<unsigned>({0x0010, 0x0020, 0x0030, 0x0040, 0x0050}));
    if (const char* shots = std::getenv("CORVANE_SHOT_DIR")) {
        dialog.show();
        // popup() returns before the menu is drawn, so the test waits for it to be exposed before
        // it takes the picture. Unlike Shoot, a picture that cannot be saved fails the test here.
        menu.popup(dialog.mapToGlobal(QPoint(40, 40)));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        QVERIFY(menu.grab().save(QString(shots) + "/context-menu.png"));
        menu.close();
    }
}

// The reader listens at 9600 while the window opened at 57600: the search
// finds it, the list shows 9600, and the reader's configuration fills the fields.
void MainDialogSiteTest::findReaderSelectsTheSpeedThatAnswers()
{
    testing::TempPortMap portMap;
    ReaderSimulatorOptions options;
    // Set apart from the 57600 the window starts with, so that nothing can be understood until the
    // speed changes.
    options.configuration.baudRate = 9600;
    // 17 differs from the 25 a simulator reports when no options are given, so a 17 in the field
    // must have come from this reader.
    options.configuration.radioPower = 17;
    RegisteredReader reader(options);
    QVERIFY(reader.Started());
    CorvaneLxSetupDialog dialog;
    Messages messages;
    messages.Attach(dialog);
    dialog.show();
    // Proves the starting mismatch: the port is open, but at a speed the reader does not use.
    QCOMPARE(OpenSpeed(dialog), 57600u);

    Command(dialog, kFindReaderCommand);
    // The checks from here to the wait run without returning to the event loop, so they see the
    // state the command itself left behind, however fast the search is.
    QVERIFY(dialog.Behaviour().IsSearching());
    QVERIFY(!dialog.Session().IsPortOpen()); // the search holds the port
    QVERIFY(!Combo(dialog, kIdPortList)->isEnabled());
    QVERIFY(!Combo(dialog, kIdBaudRateList)->isEnabled());
    // Programming needs the port too, so its button is blocked for as long as the search has it.
    QVERIFY(!Button(dialog, kIdProgramReader)->isEnabled());
    QVERIFY(WaitForSearchEnd(dialog));
    QVERIFY(Button(dialog, kIdProgramReader)->isEnabled());
    QCOMPARE(Combo(dialog, kIdBaudRateList)->currentText(), QString("9600"));
    QVERIFY(Combo(dialog, kIdPortList)->isEnabled());
    QVERIFY(Combo(dialog, kIdBaudRateList)->isEnabled());
    QCOMPARE(OpenSpeed(dialog), 9600u);
    // The search leaves the port open at 9600, and the configuration then arrives in the usual
    // way; no press of Get Parameters is needed.
    QVERIFY(WaitForConfiguration(dialog));
    QCOMPARE(Text(dialog, kIdRadioPowerEdit), QString("17"));
    // A successful search is told in the log pane and opens no message box.
    QVERIFY(messages.shown.empty());
    QVERIFY(LogLines(dialog).contains("The reader answers at 9600 bit/s."));
}

// A bootloader left running, and a line where nothing answers: a message
// box each, and the port open again at the speed chosen.
void MainDialogSiteTest::findReaderTellsWhatElseAnswered()
{
    // The port's display name holds spaces and parentheses, so the command must put it in quotes
    // to be usable as printed.
    const std::string recovery = "corvane flash IMAGE --in-bootloader --port \"USB Serial Port (COM200)\"";
    const struct {
        const char* name; // also the screenshot's
        bool bootloader; // a reader in its bootloader; else a silent line
        // Handed to the window's constructor. The advice depends on it: with the button shown the
        // text offers Program Reader, without it just the command line.
        bool programReaderShown;
        // Each piece must occur somewhere in the message; notSaid lists pieces that must not.
        std::vector<std::string> said;
        std::vector<std::string> notSaid;
    } cases[] = {
        {"find-bootloader", true, false,
            {"The reader on USB Serial Port (COM200) runs its bootloader (chip 0x435): an update of its firmware was "
             "cut short",
                "To finish it, close this window and run:\n\n" + recovery},
            {"Program Reader"}},
        {"find-bootloader-program-reader", true, true,
            {"Finish it with Program Reader: choose the firmware image and program it. Or close this window and "
             "run:\n\n"
                + recovery},
            {}},
        {"find-no-answer", false, false,
            {"No reader answered on USB Serial Port (COM200) at 57600, 38400, 19200, 14400 or 9600 bit/s, and no "
             "bootloader either."},
            {"Bytes came"}},
    };
    // Each round has its own port map, line and window, all gone at the end of the round, so the
    // same COM number can be registered again in the next.
    for (const auto& c : cases) {
        testing::TempPortMap portMap;
        ReaderSimulatorOptions options;
        options.startInBootloader = true;
        // One of these two is filled in each case. Both are declared before the dialog, so the
        // window is destroyed first, while the other end of its line still exists.
        std::unique_ptr<RegisteredReader> reader;
        std::unique_ptr<RegisteredLine> line;
        if (c.bootloader) {
            reader = std::make_unique<RegisteredReader>(options);
            QVERIFY(reader->Started());
        } else {
            line = std::make_unique<RegisteredLine>(kReaderCom, "USB Serial Port");
            QVERIFY(line->Started());
        }
        CorvaneLxSetupDialog dialog(nullptr, std::string(), c.programReaderShown);
        Messages messages;
        messages.Attach(dialog);
        // Moves away from the 57600 the window starts with. Otherwise the checks after the search
        // could not tell "back to the chosen speed" from "back to the first speed".
        Choose(Combo(dialog, kIdBaudRateList), "19200");
        QCOMPARE(OpenSpeed(dialog), 19200u);
        Command(dialog, kFindReaderCommand);
        QVERIFY2(WaitForSearchEnd(dialog), c.name);
        // One box exactly: neither silence nor a second box for the same search is accepted.
        QVERIFY2(messages.shown.size() == 1, c.name);
        const auto& [caption, text] = messages.shown.front();
        QCOMPARE(caption, std::string("Find Reader"));
        for (const std::string& part : c.said) {
            // On failure the whole message is printed, which shows what was said instead.
            QVERIFY2(text.find(part) != std::string::npos, qPrintable(QString::fromStdString(text)));
        }
        for (const std::string& part : c.notSaid) {
            QVERIFY2(text.find(part) == std::string::npos, qPrintable(QString::fromStdString(text)));
        }
        // A search that finds no speed must leave the list and the open port as the user had them,
        // here at 19200.
        QCOMPARE(Combo(dialog, kIdBaudRateList)->currentText(), QString("19200"));
        QCOMPARE(OpenSpeed(dialog), 19200u);
        if (c.bootloader) {
            QVERIFY(reader->Simulator().InBootloader()); // the search wrote nothing to it
        }
        ShootMessage(dialog, messages.shown.front(), c.name);
    }
}

// Said once in the log pane while the reader stays silent, not again at the
// next speed; again once the reader has been heard and then is silent.
void MainDialogSiteTest::theSilentReaderIsOfferedTheSearchOnce()
{
    testing::TempPortMap portMap;
    ReaderSimulatorOptions options;
    options.configuration.baudRate = 9600;
    RegisteredReader reader(options);
    // The first window uses the reader at 9600, which it cannot hear at 57600. This second one
    // keeps the default speed and is asked for by name at the end.
    RegisteredReader answering({}, 201);
    QVERIFY(reader.Started() && answering.Started());
    {
        CorvaneLxSetupDialog dialog;
        // Shortened so that the test does not have to wait long. The waits for "no second offer"
        // below must stay longer than this.
        dialog.Behaviour().SetSilenceOfferDelay(150);
        dialog.show();
        const QStringList offer = {"No answer from the reader at 57600 bit/s.",
            "Right-click the window and choose Find Reader\u2026", "to search for its speed."};
        // Compares the whole log, so an extra line before or after the offer fails as well.
        QVERIFY(WaitFor([&] { return LogLines(dialog) == offer; }));
        Shoot(dialog, "main-window-offer");
        Choose(Combo(dialog, kIdBaudRateList), "38400");
        // 400 ms is more than twice the delay of 150 ms, so a second offer at 38400 would be in
        // the log by now.
        QTest::qWait(400);
        QCOMPARE(LogLines(dialog), offer);

        // Heard at 9600, then silent at 57600 again.
        Choose(Combo(dialog, kIdBaudRateList), "9600");
        QVERIFY(WaitForConfiguration(dialog));
        // Closed here so that the next change of the list finds no open port and the window's
        // timer has to open one.
        dialog.Session().ClosePort("test");
        // setCurrentIndex emits no activated signal, so this does not count as the user's choice.
        // The timer opens the port at whatever speed the list shows.
        Combo(dialog, kIdBaudRateList)->setCurrentIndex(0); // 57600, opened by the timer
        // The offer has three lines, so a second one makes six; mid(3) below is that second offer
        // alone.
        QVERIFY(WaitFor([&] { return LogLines(dialog).size() == 2 * offer.size(); }));
        QCOMPARE(LogLines(dialog).mid(offer.size()), offer);
        QCOMPARE(OpenSpeed(dialog), 57600u);
    }
    // A reader that answers is offered nothing.
    CorvaneLxSetupDialog dialog(nullptr, "USB Serial Port (COM201)");
    // The wait after the configuration, 500 ms, is longer than this delay, so an offer still due
    // once the reader had answered would show up in the log.
    dialog.Behaviour().SetSilenceOfferDelay(300);
    QVERIFY(WaitForConfiguration(dialog));
    QTest::qWait(500);
    QVERIFY(dialog.LogText().isEmpty());
}

// A profile written by hand is loaded into the fields, written by Set
// Parameters, and saved again as config get --json prints the reader.
void MainDialogSiteTest::loadedSettingsAreWrittenAndSavedAsConfigGetPrintsThem()
{
    testing::TempPortMap portMap;
    QTemporaryDir directory;
    RegisteredReader reader;
    QVERIFY(reader.Started());
    CorvaneLxSetupDialog dialog;
    Messages messages;
    messages.Attach(dialog);
    dialog.show();
    // The settings to save come from the window, so the reader's report has to be in the fields
    // first.
    QVERIFY(WaitForConfiguration(dialog));

    // As it is: the bytes of config get --json, written out here by hand.
    const std::string saved = directory.filePath("as-is.json").toStdString();
    std::vector<std::string> titles;
    // Stands in for the file dialog: it notes what the window asked for and answers with a fixed
    // path. Both choosers add to the same list of titles.
    dialog.SetSaveFileChooser([&](const std::string& title, const std::string& filter) {
        titles.push_back(title + " | " + filter);
        return saved;
    });
    Command(dialog, kSaveSettingsCommand);
    // The text is one line without spaces, with a newline at its end. It is spelled out here, so
    // this check does not depend on the code that writes profiles.
    QCOMPARE(ReadFile(saved),
        std::string("{\"formatVersion\":1,\"firmwareVersion\":\"01.05\",\"firmwareCrc\":\"0x00001234\","
                    "\"rfModuleVersion\":\"02.03\",\"radioPower\":25,\"timedInterval\":250,\"bufferPeriod\":2,"
                    "\"pulseWidth\":80,\"pulsePeriod\":1600,\"serialMode\":\"ASCII\",\"baudRate\":57600}\n"));
    QCOMPARE(titles, std::vector<std::string>({"Save Settings | Site profile (*.json)"}));

    const std::string profile = directory.filePath("site.json").toStdString();
    // Five numbers and the mode differ from what the reader has, for example radio power 12
    // against 25. The baud rate stays at 57600, so the port need not change speed. The firmware
    // keys are left out.
    WriteTextFile(profile,
        "{\"formatVersion\":1,\"radioPower\":12,\"timedInterval\":500,\"bufferPeriod\":5,"
        "\"pulseWidth\":40,\"pulsePeriod\":2000,\"serialMode\":\"hid\",\"baudRate\":57600}");
    dialog.SetFileChooser([&](const std::string& title, const std::string& filter) {
        titles.push_back(title + " | " + filter);
        return profile;
    });
    Command(dialog, kLoadSettingsCommand);
    QCOMPARE(titles.back(), std::string("Load Settings | Site profile (*.json)"));
    QVERIFY(messages.shown.empty());
    const std::pair<int, const char*> fields[] = {{kIdRadioPowerEdit, "12"}, {kIdTimedIntervalEdit, "500"},
        {kIdBufferPeriodEdit, "5"}, {kIdPulseWidthEdit, "40"}, {kIdPulsePeriodEdit, "2000"}};
    for (const auto& [id, text] : fields) {
        QCOMPARE(Text(dialog, id), QString(text));
    }
    // The profile says "hid" in small letters; the entry of the list is found all the same.
    QCOMPARE(Combo(dialog, kIdModeList)->currentText(), QString("HID"));
    // The fields now hold values the reader has not confirmed, which is what the dirty flag stands
    // for, and with a reader connected they can be written.
    QVERIFY(dialog.IsDirty());
    QVERIFY(Button(dialog, kIdSetParameters)->isEnabled());

    QTest::mouseClick(Button(dialog, kIdSetParameters), Qt::LeftButton);
    // Radio power going to 12 is the sign that the reader took the new settings; the other values
    // are then checked on one copy.
    QVERIFY(WaitFor([&] { return reader.Simulator().Configuration().radioPower == 12; }));
    const ReaderConfiguration taken = reader.Simulator().Configuration();
    QCOMPARE(taken.timedInterval, std::uint16_t{500});
    QCOMPARE(taken.bufferPeriod, std::uint8_t{5});
    QCOMPARE(taken.pulseWidth, std::uint8_t{40});
    QCOMPARE(taken.pulsePeriod, std::uint16_t{2000});
    QCOMPARE(reader.Simulator().SerialMode(), std::uint8_t{2});

    // Saved again once the reader reports them: what config get --json prints for it.
    QTest::mouseClick(Button(dialog, kIdGetParameters), Qt::LeftButton);
    QVERIFY(WaitForConfiguration(dialog));
    const std::string resaved = directory.filePath("taken.json").toStdString();
    dialog.SetSaveFileChooser([&](const std::string&, const std::string&) { return resaved; });
    Command(dialog, kSaveSettingsCommand);
    // The expected text comes from the function behind the command line tool, fed with the
    // simulator's state, so window and tool must agree byte for byte. The speed is a separate
    // argument.
    QCOMPARE(ReadFile(resaved), cli::ProfileJson(reader.Simulator().CurrentConfiguration(), 57600));
    QVERIFY(messages.shown.empty());
}

// A profile config apply refuses: the same problem text in a message box,
// and nothing in the window changes.
void MainDialogSiteTest::badProfilesChangeNothing()
{
    testing::TempPortMap portMap;
    QTemporaryDir directory;
    RegisteredReader reader;
    QVERIFY(reader.Started());
    CorvaneLxSetupDialog dialog;
    Messages messages;
    messages.Attach(dialog);
    dialog.show();
    QVERIFY(WaitForConfiguration(dialog));
    const std::string path = directory.filePath("bad.json").toStdString();
    // All cases use the same path; what changes is the content of the file, or whether it exists.
    dialog.SetFileChooser([&](const std::string&, const std::string&) { return path; });
    // Several of these profiles hold a valid radio power of 12 beside the fault, so a window that
    // applied keys before checking the whole file would show 12 instead of 25.
    const struct {
        const char* text; // nullptr: no file
        std::string problem; // after "<path>: "
    } cases[] = {
        {"{\"formatVersion\":1,\"radioPower\":12,\"pulseWidth\":101}",
            "pulse width 101 is out of range (20 to 100 \u03bcsec)"},
        {"{\"formatVersion\":1,\"radioPower\":12,\"colour\":\"red\"}", "unknown key \"colour\""},
        {"{\"formatVersion\":2,\"radioPower\":12}", "formatVersion 2 is not one this corvane reads (it reads 1)"},
        {"{\"formatVersion\":1,\"baudRate\":115200}",
            "reader baud rate 115200 is not one of 57600, 38400, 19200, 14400, 9600"},
        {"{\"formatVersion\":1,\"radioPower\":12,\"radioPower\":13}", "key \"radioPower\" given more than once"},
        {"[1,2]", "not a site profile: it holds a list, not the one object config get --json writes for a reader"},
        {"{\"formatVersion\":1,\"radioPower\":12", ""}, // not JSON: the parser's words, checked below
        {nullptr, ""},
    };
    for (const auto& c : cases) {
        // Takes away the last case's file, so the case without text really finds none. Removing a
        // file that does not exist is not an error, which covers the first round.
        std::filesystem::remove(path);
        if (c.text != nullptr) {
            WriteTextFile(path, c.text);
        }
        messages.shown.clear();
        Command(dialog, kLoadSettingsCommand);
        QVERIFY2(messages.shown.size() == 1, c.text);
        const std::string& text = messages.shown.front().second;
        QCOMPARE(messages.shown.front().first, std::string("Load Settings"));
        cli::ConfigurationRequest request;
        std::string applyMessage;
        // Reads the same file with the command line tool's own function, which must refuse it too
        // and give the text shown in the box. This also covers the cases whose wording is not
        // written out above.
        QVERIFY(!cli::ReadProfile(path, request, applyMessage));
        QCOMPARE(text, applyMessage);
        // The comparison with the tool alone would pass if both had the same wrong wording, so the
        // texts that are fixed are also checked by hand.
        if (!c.problem.empty()) {
            QCOMPARE(text, path + ": " + c.problem);
        }
        // Power, pulse width, speed, dirty flag and button are all as the reader's report left
        // them: a refused profile is not applied in part.
        QCOMPARE(Text(dialog, kIdRadioPowerEdit), QString("25"));
        QCOMPARE(Text(dialog, kIdPulseWidthEdit), QString("80"));
        QCOMPARE(Combo(dialog, kIdBaudRateList)->currentText(), QString("57600"));
        QVERIFY(!dialog.IsDirty());
        QVERIFY(!Button(dialog, kIdSetParameters)->isEnabled());
    }
    // The list still holds the box of the last case, the missing file. A find() of 0 means that
    // the text begins with these words.
    QVERIFY(messages.shown.front().second.find("cannot open the profile " + path) == 0);
    ShootMessage(dialog, messages.shown.front(), "load-settings-refused");
}

// Loaded with no reader heard: the fields fill, but there is nothing to
// write them to yet.
void MainDialogSiteTest::loadedSettingsWaitForAReaderToWriteTo()
{
    testing::TempPortMap portMap;
    QTemporaryDir directory;
    // A line with no reader behind it: the port opens, but no configuration ever comes back.
    RegisteredLine line(kReaderCom, "USB Serial Port");
    QVERIFY(line.Started());
    CorvaneLxSetupDialog dialog;
    Messages messages;
    messages.Attach(dialog);
    const std::string profile = directory.filePath("site.json").toStdString();
    WriteTextFile(profile, "{\"formatVersion\":1,\"radioPower\":9,\"baudRate\":19200}\n");
    dialog.SetFileChooser([&](const std::string&, const std::string&) { return profile; });
    Command(dialog, kLoadSettingsCommand);
    QVERIFY(messages.shown.empty());
    QCOMPARE(Text(dialog, kIdRadioPowerEdit), QString("9"));
    QCOMPARE(Text(dialog, kIdTimedIntervalEdit), QString()); // left out: left as it was
    // The speed list takes the profile's value even though no reader was heard.
    QCOMPARE(Combo(dialog, kIdBaudRateList)->currentText(), QString("19200"));
    QVERIFY(dialog.IsDirty());
    // Dirty alone does not enable the button; a connected reader is needed too.
    QVERIFY(!Button(dialog, kIdSetParameters)->isEnabled());
}

// Types one bad value at a time, asks for a save, and expects a box naming the field, the value
// and its range. The old text is put back afterwards, so each case has a single bad field.
void MainDialogSiteTest::saveSettingsRefusesAFieldItCannotSave()
{
    testing::TempPortMap portMap;
    QTemporaryDir directory;
    RegisteredReader reader;
    QVERIFY(reader.Started());
    CorvaneLxSetupDialog dialog;
    Messages messages;
    messages.Attach(dialog);
    dialog.show();
    QVERIFY(WaitForConfiguration(dialog));
    const std::string path = directory.filePath("refused.json").toStdString();
    // Counts how often the window asked for a file name. It must still be 0 after the bad cases:
    // the fields are checked before the user is troubled with a dialog.
    int asked = 0;
    dialog.SetSaveFileChooser([&](const std::string&, const std::string&) {
        ++asked;
        return path;
    });
    // 5001 and 61 lie one above their limits of 5000 and 60, so a limit that is off by one is
    // caught. An empty field has a message of its own, without a range.
    const struct {
        int id;
        const char* typed;
        const char* message;
    } cases[] = {
        {kIdRadioPowerEdit, "", "The Radio Power field is empty. The settings were not saved."},
        {kIdPulseWidthEdit, "5",
            "The Pulse Width field holds 5, outside its range of 20 to 100 \u03bcsec. The settings were not saved."},
        {kIdTimedIntervalEdit, "5001",
            "The Timed Interval field holds 5001, outside its range of 250 to 5000 msec. The settings were not "
            "saved."},
        {kIdBufferPeriodEdit, "61",
            "The Buffer Period field holds 61, outside its range of 0 to 60 sec. The settings were not saved."},
    };
    for (const auto& c : cases) {
        const QString before = Text(dialog, c.id);
        Type(Edit(dialog, c.id), c.typed);
        messages.shown.clear();
        Command(dialog, kSaveSettingsCommand);
        QVERIFY2(messages.shown.size() == 1, c.message);
        QCOMPARE(messages.shown.front(), std::make_pair(std::string("Save Settings"), std::string(c.message)));
        ShootMessage(dialog, messages.shown.front(), "save-settings-refused");
        Type(Edit(dialog, c.id), before);
    }
    QCOMPARE(asked, 0);
    QVERIFY(!std::filesystem::exists(path));
    // A buffer period of 0 is in range.
    Type(Edit(dialog, kIdBufferPeriodEdit), "0");
    // Drops the box of the last bad case, so that empty() speaks for this save alone.
    messages.shown.clear();
    Command(dialog, kSaveSettingsCommand);
    QVERIFY(messages.shown.empty());
    // The comma belongs to the search, so the value must be exactly 0.
    QVERIFY(ReadFile(path).find("\"bufferPeriod\":0,") != std::string::npos);
}

// Every card read of the session, paused or not, as monitor --format csv
// writes it; the pane keeps its own lines. Clear empties the record.
void MainDialogSiteTest::saveLogWritesTheCardReadsAsMonitorCsv()
{
    testing::TempPortMap portMap;
    QTemporaryDir directory;
    RegisteredReader reader;
    QVERIFY(reader.Started());
    CorvaneLxSetupDialog dialog;
    Messages messages;
    messages.Attach(dialog);
    dialog.show();
    QVERIFY(WaitForConfiguration(dialog));

    // The time read back from the file is in whole seconds: a read at 05.900 becomes 05.000,
    // earlier than a start taken at 05.850. The second taken off here allows for that.
    const auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);
    reader.Simulator().QueueCardRead(123, 45678);
    QVERIFY(WaitFor([&] { return LogLines(dialog).size() == 1; }));
    QTest::mouseClick(Button(dialog, kIdPause), Qt::LeftButton);
    reader.Simulator().QueueCardRead(7, 9);
    // The log text grows while the pane is paused; the pane itself is checked further down.
    QVERIFY(WaitFor([&] { return LogLines(dialog).size() == 2; }));
    dialog.ShowCardRead("0123"); // a HID id that does not decode
    dialog.ShowCardRead("X12"); // no reader id: not a read
    const auto after = std::chrono::system_clock::now() + std::chrono::seconds(1);
    // One line is left in the pane: the later reads came during the pause. They must appear in the
    // file nevertheless.
    QCOMPARE(PaneLines(dialog), QStringList({"1ABDD9374000000000000000 | Facility Code: 123 Tag ID: 45678"}));

    const std::string path = directory.filePath("reads.csv").toStdString();
    std::vector<std::string> titles;
    dialog.SetSaveFileChooser([&](const std::string& title, const std::string& filter) {
        titles.push_back(title + " | " + filter);
        return path;
    });
    Command(dialog, kSaveLogCommand);
    QVERIFY(messages.shown.empty());
    QCOMPARE(titles, std::vector<std::string>({"Save Log | CSV file (*.csv)"}));
    // The rows as they should be after their time column, in the order of reading. The undecoded
    // id leaves both number columns empty and says false; the last empty entry is the newline at
    // the end.
    const QStringList expected = {
        "time,port,mode,facilityCode,tagId,readerId,checksOk",
        "USB Serial Port (COM200),ASCII,123,45678,1ABDD9374000000000000000,true",
        "USB Serial Port (COM200),ASCII,7,9,1A838004C000000000000000,true",
        "USB Serial Port (COM200),HID,,,0123,false",
        "",
    };
    const QStringList lines = Lines(ReadFile(path));
    QCOMPARE(lines.size(), expected.size());
    QCOMPARE(lines.front(), expected.front());
    // ISO 8601 local time to the millisecond with the offset, within the test's run.
    const std::regex stamp(R"((\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.\d{3}([+-])(\d\d):(\d\d))");
    // Starts after the header and stops before the empty entry that follows the last newline.
    for (int i = 1; i + 1 < lines.size(); ++i) {
        const std::string line = lines[i].toStdString();
        // The time holds no comma, so the first one ends it and the rest of the row can be
        // compared as a whole.
        const std::size_t comma = line.find(',');
        QCOMPARE(QString::fromStdString(line.substr(comma + 1)), expected[i]);
        std::smatch parts;
        const std::string time = line.substr(0, comma);
        QVERIFY2(std::regex_match(time, parts, stamp), time.c_str());
        std::tm local{};
        // std::tm counts years from 1900 and months from 0, hence the two corrections.
        local.tm_year = std::stoi(parts[1]) - 1900;
        local.tm_mon = std::stoi(parts[2]) - 1;
        local.tm_mday = std::stoi(parts[3]);
        local.tm_hour = std::stoi(parts[4]);
        local.tm_min = std::stoi(parts[5]);
        local.tm_sec = std::stoi(parts[6]);
        // Seconds east of UTC: +05:30 gives (5 * 60 + 30) * 60 = 19800, and -03:00 gives -10800.
        const long offset = (std::stol(parts[8]) * 60 + std::stol(parts[9])) * 60 * (parts[7] == "-" ? -1 : 1);
        // timegm takes the fields as UTC, so the offset is subtracted to get the true moment:
        // 12:00:00+05:30 becomes 06:30:00 UTC.
        const auto read = std::chrono::system_clock::from_time_t(timegm(&local) - offset);
        QVERIFY2(read >= before && read <= after, time.c_str());
    }

    QTest::mouseClick(Button(dialog, kIdClear), Qt::LeftButton);
    Command(dialog, kSaveLogCommand);
    // The chooser still returns the same path, so this also shows that the earlier rows are
    // replaced rather than added to. An empty record still gets its header.
    QCOMPARE(ReadFile(path), std::string("time,port,mode,facilityCode,tagId,readerId,checksOk\n"));

    // A file that cannot be written: named with the system's reason.
    const std::string nowhere = directory.filePath("missing/reads.csv").toStdString();
    dialog.SetSaveFileChooser([&](const std::string&, const std::string&) { return nowhere; });
    Command(dialog, kSaveLogCommand);
    QCOMPARE(messages.shown.size(), std::size_t{1});
    QCOMPARE(messages.shown.front().second, "Cannot write " + nowhere + ": No such file or directory.");
}

// Runs each command line through the parser and gives the result to a window, so the way from the
// option to the visible button is checked as a whole.
void MainDialogSiteTest::programReaderIsShownOnlyOnRequest()
{
    testing::TempPortMap portMap;
    const struct {
        std::vector<const char*> arguments;
        bool shown;
    } cases[] = {
        {{"corvane-setup"}, false},
        {{"corvane-setup", "--program-reader"}, true},
        {{"corvane-setup", "--port", "COM3", "--program-reader", "-style", "fusion"}, true},
        {{"corvane-setup", "--port", "COM3"}, false},
    };
    for (const auto& c : cases) {
        const SetupOptions options = ParseSetupOptions(static_cast<int>(c.arguments.size()), c.arguments.data());
        // "-style fusion" is meant for Qt and not for this parser, yet the command line that holds
        // it must still be accepted.
        QCOMPARE(options.action, SetupOptions::Action::Run);
        QCOMPARE(options.programReader, c.shown);
        CorvaneLxSetupDialog dialog(nullptr, options.port, options.programReader);
        // isVisible() is false for a control of a window that is not shown, so the window has to
        // be shown before the check.
        dialog.show();
        QCOMPARE(Button(dialog, kIdProgramReader)->isVisible(), c.shown);
    }
    // The option is a plain switch: written with a value it is refused and not read as given.
    const char* joined[] = {"corvane-setup", "--program-reader=yes"};
    QCOMPARE(ParseSetupOptions(2, joined).action, SetupOptions::Action::Refuse);
}

// The extension both faces' save dialogs give a name typed without one.
void MainDialogSiteTest::aSavedFileGetsTheFiltersExtension()
{
    // The extension comes from the first pattern of the first filter: "*.bin *.hex" gives bin.
    // When that pattern is a wildcard there is no extension, and a later filter is not used
    // instead, as the case with "All Files" first shows.
    const struct {
        const char* filter;
        const char* extension;
    } cases[] = {
        {"Site profile (*.json)", "json"},
        {"CSV file (*.csv)", "csv"},
        {"Firmware Images (*.bin *.hex);;All Files (*)", "bin"},
        {"All Files (*);;Site profile (*.json)", ""},
        {"Anything (*.*)", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        QCOMPARE(FilterDefaultExtension(c.filter), std::string(c.extension));
    }
}

// Supplies main() with a QApplication. The .moc file is included below because the Q_OBJECT class
// is declared in this .cpp file and not in a header.
QTEST_MAIN(MainDialogSiteTest)
#include "main_dialog_site_test.moc"
