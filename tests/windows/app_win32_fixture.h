// The main window's Win32 face on a simulated reader, for the tests that
// drive it through its controls' messages: the message pump, reading and
// typing into controls, screenshots, and the window open on the simulator.
// The reader simulator serves COM<CORVANE_TEST_COM> (with_reader_sim.sh).
// With CORVANE_SHOT_DIR set, SaveShot writes a window there as a bitmap.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/dialog_templates.h"
#include "app/main_dialog_win32.h"
#include "support/debug_trace.h"

namespace corvane {

inline constexpr ULONGLONG kDeadlineMs = 15000;
inline constexpr ULONGLONG kRunDeadlineMs = 120000;

inline std::string TestPort()
{
    const char* com = std::getenv("CORVANE_TEST_COM");
    return com != nullptr ? std::string("COM") + com : std::string();
}

// Runs the thread's messages, the dialogs' keyboard handling included, until
// the condition holds or the deadline passes.
inline bool PumpUntil(const std::function<bool()>& condition, ULONGLONG deadlineMs = kDeadlineMs)
{
    const ULONGLONG end = GetTickCount64() + deadlineMs;
    while (!condition()) {
        if (GetTickCount64() > end) {
            return false;
        }
        MSG message;
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            Sleep(5);
            continue;
        }
        HWND top = GetAncestor(message.hwnd, GA_ROOT);
        if (top == nullptr || !IsDialogMessageW(top, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

inline std::string Text(HWND dialog, int id)
{
    HWND item = GetDlgItem(dialog, id);
    const int length = GetWindowTextLengthW(item);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(item, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    return Narrow(text);
}

inline std::string Caption(HWND window)
{
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return Narrow(text);
}

inline bool Checked(HWND dialog, int id)
{
    return SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}
inline bool Enabled(HWND dialog, int id)
{
    return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}

// The user clicks a button.
inline void Click(HWND dialog, int id)
{
    SendDlgItemMessageW(dialog, id, BM_CLICK, 0, 0);
}

// The user selects a field's text and types over it.
inline void Type(HWND dialog, int id, const std::string& text)
{
    HWND edit = GetDlgItem(dialog, id);
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    for (const wchar_t c : Widen(text)) {
        SendMessageW(edit, WM_CHAR, c, 1);
    }
}

// A window as drawn, frame and children included (read from the window's own
// surface), as a 24-bit bitmap file in CORVANE_SHOT_DIR.
inline void SaveShot(HWND window, const char* name)
{
    const char* directory = std::getenv("CORVANE_SHOT_DIR");
    if (directory == nullptr) {
        return;
    }
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    PumpUntil([] { return false; }, 300);
    RECT rect;
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    HDC own = GetWindowDC(window);
    BitBlt(memory, 0, 0, width, height, own, 0, 0, SRCCOPY);
    ReleaseDC(window, own);
    SelectObject(memory, old);
    const DWORD rowBytes = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    const DWORD imageBytes = rowBytes * static_cast<DWORD>(height);
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;
    header.bfOffBits = sizeof header + sizeof info.bmiHeader;
    header.bfSize = header.bfOffBits + imageBytes;
    std::ofstream file(std::string(directory) + "\\" + name + ".bmp", std::ios::binary);
    file.write(reinterpret_cast<const char*>(&header), sizeof header);
    file.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    file.write(static_cast<const char*>(bits), imageBytes);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

// The main window on the simulated reader, open and showing its configuration.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(TestPort().empty()) << "CORVANE_TEST_COM is not set (run through with_reader_sim.sh)";
        dialog = std::make_unique<MainDialogWin32>(TestPort());
        // The window's message boxes are recorded, not shown: a modal box
        // would hold the test.
        dialog->SetMessageBoxHandler(
            [this](const std::string&, const std::string& text) { messageBoxes.push_back(text); });
        window = dialog->CreateModeless(nullptr);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_SHOW);
        ASSERT_TRUE(PumpUntil([this] {
            return Checked(window, kIdConnected) && !Text(window, kIdRadioPowerEdit).empty();
        })) << "the reader's configuration never showed";
    }
    void TearDown() override
    {
        if (IsWindow(window)) {
            DestroyWindow(window);
        }
        dialog.reset();
    }

    // Empties the two fields, asks the reader for its configuration and
    // waits for it to show these values.
    bool ReadBack(const std::string& radioPower, const std::string& timedInterval)
    {
        SetDlgItemTextW(window, kIdRadioPowerEdit, L"");
        SetDlgItemTextW(window, kIdTimedIntervalEdit, L"");
        Click(window, kIdGetParameters);
        return PumpUntil([&] {
            return Text(window, kIdRadioPowerEdit) == radioPower && Text(window, kIdTimedIntervalEdit) == timedInterval;
        });
    }

    std::unique_ptr<MainDialogWin32> dialog;
    HWND window = nullptr;
    std::vector<std::string> messageBoxes; // the texts, in order
};

} // namespace corvane
