/*
 * Shows the About box as a Win32 dialog, with texts from a borrowed AboutBox that must outlive it.
 */
#include "app/about_dialog_win32.h"

#include "app/dialog_templates.h"

namespace corvane {

AboutDialogWin32::AboutDialogWin32(const AboutBox& box)
    : Win32DialogFace(
        AboutDialogTemplate(), {WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0}, nullptr, box.FontHeight()),
      box(box)
{
}

BOOL AboutDialogWin32::OnInitDialog()
{
    return box.OnInitDialog(*this) ? TRUE : FALSE;
}

// "OK", Enter and Esc end the box.
INT_PTR AboutDialogWin32::OnMessage(UINT message, WPARAM wParam, LPARAM)
{
    // BN_CLICKED is 0, as is the high word for Enter and Esc, so keys and clicks pass the same
    // test.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED
        && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

} // namespace corvane
