// The About box's Win32 face: template 100 as an in-memory template, filled
// in by the toolkit-free AboutBox.
#pragma once

#include <windows.h>

#include "app/about_box.h"
#include "app/win32_dialog_face.h"

namespace corvane {

class AboutDialogWin32 : public Win32DialogFace {
public:
    explicit AboutDialogWin32(const AboutBox& box) : box(box) { }
    // Runs the box modally over the owner.
    INT_PTR RunModal(HWND owner);
    // Opens the box without a modal loop (tests); it closes itself with OK or Esc.
    HWND CreateModeless(HWND owner);

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    const AboutBox& box;
};

} // namespace corvane
