// The main window's Win32 face confirms its writes: after "Set Parameters" it
// reads the reader's configuration back and says whether the reader took the
// settings; a value it cannot send is named and nothing goes out. The
// simulated reader keeps its buffer period whatever it is sent
// (--keep-setting buffer-period in CORVANE_SIM_ARGS).
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/dialog_templates.h"
#include "app/main_dialog_win32.h"

#include "tests/windows/app_win32_fixture.h"

namespace corvane {
namespace {

bool Settled(MainDialogWin32& dialog)
{
    return !dialog.Behaviour().IsConfirmationPending();
}

TEST_F(MainWindow, SettingsTakenAreALineInTheLog)
{
    Type(window, kIdRadioPowerEdit, "20");
    Click(window, kIdSetParameters);
    EXPECT_TRUE(dialog->Behaviour().IsConfirmationPending());
    ASSERT_TRUE(PumpUntil([this] { return Settled(*dialog); }));
    EXPECT_NE(Text(window, kIdLog).find("The reader took the settings."), std::string::npos);
    EXPECT_TRUE(messageBoxes.empty());
    // Put the reader back as it was for the other tests.
    Type(window, kIdRadioPowerEdit, "25");
    Click(window, kIdSetParameters);
    ASSERT_TRUE(PumpUntil([this] { return Settled(*dialog); }));
    EXPECT_TRUE(messageBoxes.empty());
    EXPECT_EQ(Text(window, kIdRadioPowerEdit), "25");
}

TEST_F(MainWindow, SettingNotTakenIsNamedWithBothValues)
{
    Type(window, kIdBufferPeriodEdit, "5");
    Click(window, kIdSetParameters);
    ASSERT_TRUE(PumpUntil([this] { return Settled(*dialog); }));
    ASSERT_EQ(messageBoxes.size(), 1u);
    EXPECT_EQ(messageBoxes.front(),
        "The reader did not take all of the settings:\n\nBuffer Period: sent 5 sec, the reader reports 2 sec.");
    // The answer filled the field as any answer does.
    EXPECT_EQ(Text(window, kIdBufferPeriodEdit), "2");
    EXPECT_FALSE(Enabled(window, kIdSetParameters));
}

TEST_F(MainWindow, ValueTooLargeToSendIsNamedAndNothingSent)
{
    Type(window, kIdTimedIntervalEdit, "500"); // would be taken if anything went out
    Type(window, kIdRadioPowerEdit, "256");
    Click(window, kIdSetParameters);
    ASSERT_EQ(messageBoxes.size(), 1u);
    EXPECT_EQ(
        messageBoxes.front(), "Nothing was sent to the reader:\n\nRadio Power 256 is outside its range, 2 to 25 dBm.");
    EXPECT_FALSE(dialog->Behaviour().IsConfirmationPending());
    EXPECT_TRUE(ReadBack("25", "250"));
    EXPECT_EQ(messageBoxes.size(), 1u);
}

// The message box itself, as the face shows it: found from a timer that
// runs in the box's own loop, its text read, saved, and closed once it has
// been open longer than the read-back may take. The timer of the window
// ticks under it meanwhile: the settled read-back must not come again as
// "no answer".
struct ShownBoxes {
    HWND owner = nullptr;
    HWND open = nullptr;
    int ticksOpen = 0;
    std::vector<std::string> texts;
};
ShownBoxes shownBoxes;
constexpr int kTicksHeldOpen = 30; // of 50 ms: longer than the time-out below

BOOL CALLBACK CollectText(HWND child, LPARAM)
{
    wchar_t className[16] = {};
    GetClassNameW(child, className, 16);
    if (std::wstring(className) == L"Static" && !Caption(child).empty()) {
        shownBoxes.texts.push_back(Caption(child));
    }
    return TRUE;
}

BOOL CALLBACK FindBox(HWND candidate, LPARAM)
{
    wchar_t className[16] = {};
    GetClassNameW(candidate, className, 16);
    if (std::wstring(className) == L"#32770" && GetWindow(candidate, GW_OWNER) == shownBoxes.owner
        && IsWindowVisible(candidate)) {
        shownBoxes.open = candidate;
        return FALSE;
    }
    return TRUE;
}

void CALLBACK AnswerBox(HWND, UINT, UINT_PTR, DWORD)
{
    if (shownBoxes.open == nullptr) {
        EnumThreadWindows(GetCurrentThreadId(), FindBox, 0);
        if (shownBoxes.open != nullptr) {
            EnumChildWindows(shownBoxes.open, CollectText, 0);
            SaveShot(shownBoxes.open, "main-not-taken");
        }
        return;
    }
    if (++shownBoxes.ticksOpen == kTicksHeldOpen) {
        PostMessageW(shownBoxes.open, WM_COMMAND, IDOK, 0);
        shownBoxes.open = nullptr;
        shownBoxes.ticksOpen = 0;
    }
}

TEST_F(MainWindow, NotTakenMessageBoxAsShown)
{
    dialog->SetMessageBoxHandler(nullptr);
    dialog->Behaviour().SetConfirmationTimeout(1000);
    shownBoxes = ShownBoxes{};
    shownBoxes.owner = window;
    Type(window, kIdBufferPeriodEdit, "7");
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, AnswerBox);
    ASSERT_NE(timer, 0u);
    Click(window, kIdSetParameters);
    // Boxes shown from the window's timer have come and gone when its
    // message returns.
    ASSERT_TRUE(PumpUntil([] { return !shownBoxes.texts.empty() && shownBoxes.open == nullptr; }));
    KillTimer(nullptr, timer);
    EXPECT_TRUE(Settled(*dialog));
    EXPECT_EQ(shownBoxes.texts,
        std::vector<std::string>{"The reader did not take all of the settings:\n\nBuffer "
                                 "Period: sent 7 sec, the reader reports 2 sec."});
    EXPECT_TRUE(messageBoxes.empty());
}

} // namespace
} // namespace corvane
