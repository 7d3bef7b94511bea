// A dialog template (dialog_template_data.h) as a Win32 in-memory dialog
// template (DLGTEMPLATE with its DLGITEMTEMPLATEs), ready for
// DialogBoxIndirectParamW and CreateDialogIndirectParamW: the template's
// font, caption and size, and every control in template order with the
// window class and styles its kind and flags stand for.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/dialog_template_data.h"

namespace corvane {

// The window styles of a whole dialog.
struct Win32DialogStyle {
    DWORD style;
    DWORD extendedStyle;
};

// The window class (a name) and styles of one control.
struct Win32ControlClass {
    std::wstring className;
    DWORD style;
};

// UTF-8 to UTF-16 and back.
std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

// The class and styles a control of the template is created with;
// customClass names the window class of a ControlKind::Custom control.
Win32ControlClass ControlClassOf(const DialogControl& control, const wchar_t* customClass);

// The in-memory template, DWORD-aligned (its words live in the vector).
std::vector<WORD> BuildDialogTemplate(
    const DialogTemplate& dialogTemplate, Win32DialogStyle style, const wchar_t* customClass);

// The templates are drawn up in 8-point "MS Shell Dlg", whose dialog base
// units are 6 × 13 pixels at 96 dpi. Where the face that stands in for it
// has other widths (Wine's is a sixth wider, a main window wider than a
// laptop's screen), the controls and the dialog are placed again on the grid
// of that face, 6 × 13 scaled with the dpi, as the Qt face places them; the
// text keeps the stand-in's letters. Call in WM_INITDIALOG, before anything
// else moves the controls. Does nothing where the grid is already that one
// and returns false then; true when the controls were placed again (the
// template's face is a stand-in).
bool PlaceOnReferenceGrid(HWND dialog, const DialogTemplate& dialogTemplate);

} // namespace corvane
