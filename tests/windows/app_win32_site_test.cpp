// The main window's site work on its Win32 face: the system menu's items
// after About, driven by WM_SYSCOMMAND as the menu sends them, with the
// face's hooks answering its file dialogs and message boxes. The reader
// simulator serves COM<CORVANE_TEST_COM> at 57600 and sends card reads.
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/dialog_templates.h"
#include "app/main_dialog_win32.h"
#include "app/site_menu.h"

#include "tests/windows/app_win32_fixture.h"

namespace corvane {
namespace {

std::string TempPath(const char* name)
{
    wchar_t directory[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, directory);
    return Narrow(directory) + name;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(Widen(path).c_str(), std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::vector<std::string> Lines(const std::string& text, const char* separator)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(separator, start)) != std::string::npos;) {
        lines.push_back(text.substr(start, end - start));
        start = end + std::string(separator).size();
    }
    lines.push_back(text.substr(start));
    return lines;
}

std::string SelectedBaudRate(HWND window)
{
    const LRESULT index = SendDlgItemMessageW(window, kIdBaudRateList, CB_GETCURSEL, 0, 0);
    wchar_t text[32] = {};
    SendDlgItemMessageW(window, kIdBaudRateList, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text));
    return Narrow(text);
}

void SystemCommand(HWND window, unsigned command)
{
    SendMessageW(window, WM_SYSCOMMAND, command, 0);
}

// The system menu ends with About and then the four items; a screenshot of it shown.
TEST_F(MainWindow, SiteItemsFollowAboutInTheSystemMenu)
{
    HMENU menu = GetSystemMenu(window, FALSE);
    const int count = GetMenuItemCount(menu);
    ASSERT_GE(count, 7);
    std::vector<UINT> ids;
    for (int i = count - 6; i < count; ++i) {
        ids.push_back(GetMenuItemID(menu, i));
    }
    // About, a separator (id 0), then the items.
    EXPECT_EQ(ids, (std::vector<UINT>{0x0010, 0, 0x0020, 0x0030, 0x0040, 0x0050}));
    const std::pair<UINT, const char*> texts[] = {{0x0020, "&Find Reader\u2026"}, {0x0030, "&Save Settings\u2026"},
        {0x0040, "&Load Settings\u2026"}, {0x0050, "Save Lo&g\u2026"}};
    for (const auto& [id, text] : texts) {
        wchar_t shown[64] = {};
        GetMenuStringW(menu, id, shown, 64, MF_BYCOMMAND);
        EXPECT_EQ(Narrow(shown), text);
    }
    static bool shot;
    shot = false;
    const UINT_PTR timer = SetTimer(nullptr, 0, 300, [](HWND, UINT, UINT_PTR, DWORD) {
        HWND popup = FindWindowW(L"#32768", nullptr);
        if (popup != nullptr && !shot) {
            shot = true;
            SaveShot(popup, "system-menu");
        }
        EndMenu();
    });
    RECT frame;
    GetWindowRect(window, &frame);
    SetForegroundWindow(window);
    TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, frame.left + 8, frame.top + 30, 0, window, nullptr);
    KillTimer(nullptr, timer);
}

// Find Reader lets go of the port for the search, which runs while the
// window stays responsive, then opens it at the speed that answered and the
// fields fill again. (Wine's serial layer leaves the line's speed to the
// simulator, which answers at any: the choice of speed and the offer of the
// search are the Qt face's tests.)
TEST_F(MainWindow, FindReaderFromTheSystemMenu)
{
    std::vector<std::string> messages;
    dialog->SetMessageBoxHandler([&](const std::string&, const std::string& text) { messages.push_back(text); });
    SystemCommand(window, kFindReaderCommand);
    EXPECT_TRUE(dialog->Behaviour().IsSearching());
    EXPECT_FALSE(dialog->Behaviour().Session().IsPortOpen());
    EXPECT_FALSE(Enabled(window, kIdBaudRateList));
    EXPECT_FALSE(Checked(window, kIdConnected));
    EXPECT_EQ(Text(window, kIdRadioPowerEdit), "");
    ASSERT_TRUE(PumpUntil([&] { return !dialog->Behaviour().IsSearching(); }));
    EXPECT_EQ(SelectedBaudRate(window), "57600");
    EXPECT_TRUE(Enabled(window, kIdBaudRateList));
    EXPECT_TRUE(PumpUntil([&] { return Checked(window, kIdConnected) && Text(window, kIdRadioPowerEdit) == "25"; }));
    EXPECT_TRUE(messages.empty());
    EXPECT_NE(Text(window, kIdLog).find("The reader answers at 57600 bit/s."), std::string::npos);
    EXPECT_EQ(dialog->FindReaderHint(),
        "Click the icon at the top left of the window and\nchoose Find Reader\u2026 to search for its speed.");
}

// Saved as config get --json prints the simulated reader; a profile loaded
// fills the field, and Set Parameters writes it. A field that cannot be
// saved is named in the system's own message box.
TEST_F(MainWindow, SaveAndLoadSettingsFromTheSystemMenu)
{
    const std::string saved = TempPath("corvane-win32-saved.json");
    std::vector<std::string> asked;
    dialog->SetSaveFileChooser([&](const std::string& title, const std::string& filter) {
        asked.push_back(title + " | " + filter);
        return saved;
    });
    SystemCommand(window, kSaveSettingsCommand);
    EXPECT_EQ(asked, std::vector<std::string>({"Save Settings | Site profile (*.json)"}));
    EXPECT_EQ(ReadFile(saved),
        "{\"formatVersion\":1,\"firmwareVersion\":\"01.05\",\"firmwareCrc\":\"0x00001234\","
        "\"rfModuleVersion\":\"02.03\",\"radioPower\":25,\"timedInterval\":250,\"bufferPeriod\":2,"
        "\"pulseWidth\":80,\"pulsePeriod\":1600,\"serialMode\":\"ASCII\",\"baudRate\":57600}\n");

    const std::string profile = TempPath("corvane-win32-load.json");
    {
        std::ofstream file(Widen(profile).c_str(), std::ios::binary);
        file << "{\"formatVersion\":1,\"radioPower\":11}";
    }
    dialog->SetOpenFileChooser([&](const std::string&, const std::string&) { return profile; });
    SystemCommand(window, kLoadSettingsCommand);
    EXPECT_EQ(Text(window, kIdRadioPowerEdit), "11");
    EXPECT_TRUE(Enabled(window, kIdSetParameters));
    Click(window, kIdSetParameters);
    EXPECT_TRUE(ReadBack("11", "250"));
    // Back as it was, from the saved profile.
    dialog->SetOpenFileChooser([&](const std::string&, const std::string&) { return saved; });
    SystemCommand(window, kLoadSettingsCommand);
    EXPECT_EQ(Text(window, kIdRadioPowerEdit), "25");
    Click(window, kIdSetParameters);
    EXPECT_TRUE(ReadBack("25", "250"));

    // The real message box (not the fixture's record of boxes), answered by a timer.
    dialog->SetMessageBoxHandler(nullptr);
    static std::string caption;
    static std::string text;
    caption.clear();
    text.clear();
    SetDlgItemTextW(window, kIdPulseWidthEdit, L"");
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR, DWORD) {
        HWND box = FindWindowW(L"#32770", L"Save Settings");
        if (box == nullptr || !caption.empty()) {
            return;
        }
        caption = Caption(box);
        text = Text(box, 0xFFFF);
        SaveShot(box, "save-settings-refused");
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    asked.clear();
    SystemCommand(window, kSaveSettingsCommand);
    KillTimer(nullptr, timer);
    EXPECT_EQ(caption, "Save Settings");
    EXPECT_EQ(text, "The Pulse Width field is empty. The settings were not saved.");
    EXPECT_TRUE(asked.empty());
    SetDlgItemTextW(window, kIdPulseWidthEdit, L"80");
    DeleteFileW(Widen(saved).c_str());
    DeleteFileW(Widen(profile).c_str());
}

// Each line of the pane, "<id> | Facility Code: F Tag ID: T", is a CSV
// line "<time>,<port>,ASCII,F,T,<id>,true" in the file.
TEST_F(MainWindow, SaveLogFromTheSystemMenu)
{
    Click(window, kIdClear);
    ASSERT_TRUE(PumpUntil([this] { return Lines(Text(window, kIdLog), "\r\n").size() >= 2; }));
    const std::string path = TempPath("corvane-win32-log.csv");
    dialog->SetSaveFileChooser([&](const std::string&, const std::string&) { return path; });
    const std::vector<std::string> pane = Lines(Text(window, kIdLog), "\r\n");
    SystemCommand(window, kSaveLogCommand);
    const std::vector<std::string> lines = Lines(ReadFile(path), "\n");
    ASSERT_EQ(lines.size(), pane.size() + 2) << ReadFile(path); // the header, and the empty end
    EXPECT_EQ(lines.front(), "time,port,mode,facilityCode,tagId,readerId,checksOk");
    EXPECT_EQ(lines.back(), "");
    for (std::size_t i = 0; i < pane.size(); ++i) {
        const std::string& shown = pane[i];
        const std::size_t bar = shown.find(" | Facility Code: ");
        const std::size_t tag = shown.find(" Tag ID: ");
        ASSERT_NE(tag, std::string::npos) << shown;
        const std::string id = shown.substr(0, bar);
        const std::string facility = shown.substr(bar + 18, tag - bar - 18);
        const std::string expected
            = TestPort() + ",ASCII," + facility + "," + shown.substr(tag + 9) + "," + id + ",true";
        const std::string& line = lines[i + 1];
        EXPECT_EQ(line.substr(line.find(',') + 1), expected);
        EXPECT_EQ(line.find(','), 29u) << line; // 2024-05-01T13:45:12.345+02:00
    }
    DeleteFileW(Widen(path).c_str());
}

TEST(ProgramReaderButton, ShownOnlyOnRequest)
{
    for (const bool shown : {false, true}) {
        MainDialogWin32 other(std::string(), shown); // no port of its own
        HWND window = other.CreateModeless(nullptr);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_SHOW);
        EXPECT_EQ(IsWindowVisible(GetDlgItem(window, kIdProgramReader)) != FALSE, shown);
        if (shown) {
            SaveShot(window, "main-window-program-reader");
        }
        DestroyWindow(window);
    }
}

} // namespace
} // namespace corvane
