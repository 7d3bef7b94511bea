// The About box's Win32 face: template 100 as an in-memory template, filled
// in by the toolkit-free AboutBox.
#pragma once

#include <windows.h>

#include "app/about_box.h"
#include "app/win32_dialog_face.h"

namespace corvane {

class AboutDialogWin32 : public Win32DialogFace {
public:
    explicit AboutDialogWin32(const AboutBox& box);

private:
    BOOL OnInitDialog() override;
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    const AboutBox& box;
};

} // namespace corvane
