#include "app/about_dialog_win32.h"

#include "app/dialog_templates.h"
#include "app/win32_dialog_template.h"

namespace corvane {

namespace {

constexpr Win32DialogStyle kAboutStyle{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0};

} // namespace

INT_PTR AboutDialogWin32::RunModal(HWND owner)
{
    SetModal(true);
    const std::vector<WORD> words = BuildDialogTemplate(AboutDialogTemplate(), kAboutStyle, nullptr);
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(words.data()), owner,
        &DialogProc, reinterpret_cast<LPARAM>(this));
}

HWND AboutDialogWin32::CreateModeless(HWND owner)
{
    SetModal(false);
    const std::vector<WORD> words = BuildDialogTemplate(AboutDialogTemplate(), kAboutStyle, nullptr);
    return CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(words.data()), owner,
        &DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK AboutDialogWin32::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<AboutDialogWin32*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->Attach(window);
        self->SetStandInFace(PlaceOnReferenceGrid(window, AboutDialogTemplate()));
        self->SetDialogFont(self->box.FontHeight());
        self->box.OnInitDialog(*self);
        return TRUE;
    }
    auto* self = reinterpret_cast<AboutDialogWin32*>(GetWindowLongPtrW(window, DWLP_USER));
    if (self != nullptr && message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED
        && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        self->EndDialog(LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

} // namespace corvane
