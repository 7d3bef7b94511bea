/*
 * Turns the main window's Win32 messages into calls on MainDialogBehaviour and supplies what needs
 * the platform: the icon, the window-menu entries and the modal boxes. OnInitDialog readies the
 * menu, the ranged fields and the picture before the behaviour's own start-up runs. After that
 * OnMessage sorts what arrives: WM_COMMAND goes on to OnCommand by notification code, and clicks
 * go further to OnButton by control. The behaviour works the controls back through this same
 * object, so some change notifications stem from the program's own writes.
 */
#include "app/main_dialog_win32.h"

#include <commctrl.h>

#include "app/about_dialog_win32.h"
#include "app/dialog_templates.h"
#include "app/ranged_field.h"
#include "app/reprogram_dialog_win32.h"
#include "app/reprogram_run.h"
#include "app/site_menu.h"

namespace corvane {

namespace {

// A caption with its system menu, a sizing border and a minimise box, no
// maximise box; a task-bar button.
constexpr Win32DialogStyle kMainStyle{
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX, WS_EX_APPWINDOW};

HICON ApplicationIcon()
{
    // LoadIconW hands out shared icons, so neither handle is to be destroyed. A module without the
    // icon resource gets the system's stock icon.
    HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kApplicationIconId));
    return icon != nullptr ? icon : LoadIconW(nullptr, IDI_APPLICATION);
}

} // namespace

MainDialogWin32::MainDialogWin32(const std::string& startPort, bool programReaderShown)
    : Win32DialogFace(MainDialogTemplate(), kMainStyle, nullptr, MainDialogBehaviour::kDialogFontHeight),
      icon(ApplicationIcon()), behaviour(*this)
{
    // Both options are handed over before the dialog runs, because behaviour.OnInitDialog comes
    // later and must find them set.
    behaviour.SetStartPort(startPort);
    behaviour.SetProgramReaderShown(programReaderShown);
}

MainDialogWin32::~MainDialogWin32() = default;

BOOL MainDialogWin32::OnInitDialog()
{
    // FALSE asks for this window's own copy of the system menu, so the additions do not show in
    // other windows. With no menu, both groups below are left out.
    HMENU systemMenu = GetSystemMenu(Window(), FALSE);
    const char* aboutText = ResourceString(kAboutMenuStringId);
    if (systemMenu != nullptr && aboutText != nullptr) {
        AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(systemMenu, MF_STRING, MainDialogBehaviour::kAboutCommand, Widen(aboutText).c_str());
    }
    if (systemMenu != nullptr) {
        AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
        // These commands come back as WM_SYSCOMMAND, whose low four bits Windows uses itself, so
        // each command value must have those bits clear.
        for (const WindowMenuItem& item : kSiteMenuItems) {
            AppendMenuW(systemMenu, MF_STRING, item.command, Widen(item.text).c_str());
        }
    }
    SendMessageW(Window(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(Window(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    // The limits come from the same parameter table that saving the settings checks against, so
    // field and check cannot drift apart.
    for (const RangedFieldEntry& field : kRangedFields) {
        const ParameterRange& range = RangeOf(field.parameter);
        AddRangedField(field.editId, field.spinId, range.minimum, range.maximum, range.step);
    }
    HBITMAP picture = LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kReaderPictureId));
    if (picture != nullptr) {
        SendDlgItemMessageW(Window(), kIdPicture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
    }
    // The log keeps every line until "Clear": no limit on the pane's text.
    SendDlgItemMessageW(Window(), kIdLog, EM_SETLIMITTEXT, 0, 0);
    // Runs last, so the behaviour starts with the menu, ranges and log limit in place.
    behaviour.OnInitDialog();
    return TRUE;
}

// TRUE marks a message as handled and FALSE leaves it to the dialog's default handling.
// WM_CTLCOLOREDIT is the exception: its result is the background brush itself, and a null brush
// means the default colours.
INT_PTR MainDialogWin32::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // The code has to be checked before the cast below: lParam points to an NMUPDOWN only for
        // UDN_DELTAPOS.
        if (header->code != UDN_DELTAPOS) {
            return FALSE;
        }
        const auto* change = reinterpret_cast<const NMUPDOWN*>(lParam);
        const int result = behaviour.OnDeltaposSpin(static_cast<int>(header->idFrom), change->iPos, change->iDelta);
        // A dialog procedure cannot return a notification's result directly. It goes into
        // DWLP_MSGRESULT, which counts only when TRUE is returned; a nonzero result stops the spin
        // button from moving.
        SetWindowLongPtrW(Window(), DWLP_MSGRESULT, result);
        return TRUE;
    }
    case WM_TIMER:
        behaviour.OnTimer(static_cast<unsigned>(wParam));
        return TRUE;
    case WM_SYSCOMMAND:
        // The mask drops the bits Windows uses, so 0x0013 would compare as 0x0010. The behaviour
        // gets the unmasked value, and OnSiteCommand masks it again. System commands such as move
        // and close must fall through to FALSE, or the window would stop obeying them.
        if ((wParam & 0xFFF0) == MainDialogBehaviour::kAboutCommand
            || IsSiteMenuCommand(static_cast<unsigned>(wParam))) {
            behaviour.OnSysCommand(static_cast<unsigned>(wParam));
            return TRUE;
        }
        return FALSE;
    case WM_CTLCOLOREDIT:
        return reinterpret_cast<INT_PTR>(
            RangedFieldColour(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam)));
    default:
        return FALSE;
    }
}

void MainDialogWin32::OnCommand(int id, int code)
{
    // Notification codes are unique only within one control class, so the list cases check the id
    // as well. Windows sends CBN_SELCHANGE for a choice by the user, not for a selection set with
    // CB_SETCURSEL.
    switch (code) {
    case BN_CLICKED:
        OnButton(id);
        return;
    case CBN_SELCHANGE:
        if (id == kIdPortList) {
            behaviour.OnSelchangeCommPortCombo();
        } else if (id == kIdBaudRateList) {
            behaviour.OnSelchangeBaudRateCombo();
        } else if (id == kIdModeList) {
            behaviour.OnSelchangeModeCombo();
        }
        return;
    case CBN_DROPDOWN:
        if (id == kIdPortList) {
            behaviour.OnDropdownCommPortCombo();
        }
        return;
    case EN_CHANGE:
        if (id == kIdLog) {
            // Lines the program writes to the log also raise EN_CHANGE; only the user's edits are
            // passed on.
            if (!IsProgramWriting()) {
                behaviour.OnChangeLogEdit();
            }
            return;
        }
        for (const RangedFieldEntry& field : kRangedFields) {
            if (field.editId == id) {
                // Every change of the text, the program's as well.
                behaviour.OnChangeParameterEdit();
            }
        }
        return;
    default:
        return;
    }
}

// Enter reaches the dialog's default button, "Get Parameters", also while it
// is disabled: a disabled button does nothing.
void MainDialogWin32::OnButton(int id)
{
    // Esc and the title bar's close button arrive as IDCANCEL too, so that id does not depend on a
    // control being enabled.
    if (id != IDCANCEL && id != IDOK && !IsItemEnabled(id)) {
        return;
    }
    switch (id) {
    case IDCANCEL:
        behaviour.OnBnClickedCancel();
        return;
    case kIdProgramReader:
        behaviour.OnBnClickedProgramReader();
        return;
    case kIdSetParameters:
        behaviour.OnBnClickedSetParameters();
        return;
    case kIdSetDefaults:
        behaviour.OnBnClickedSetDefaults();
        return;
    case kIdClear:
        behaviour.OnBnClickedClear();
        return;
    case kIdPause:
        behaviour.OnBnClickedPause();
        return;
    case kIdGetParameters:
        behaviour.OnBnClickedGetParameters();
        return;
    default:
        return;
    }
}

void MainDialogWin32::RunAboutBox()
{
    const AboutBox box(MainDialogBehaviour::kProductName, MainDialogBehaviour::kVersionMajor,
        MainDialogBehaviour::kVersionMinor, MainDialogBehaviour::kNoticeText, MainDialogBehaviour::kDialogFontHeight);
    AboutDialogWin32 about(box);
    about.RunModal(Window());
}

std::string MainDialogWin32::FindReaderHint() const
{
    // OfferSearchWhenSilent splits the hint at the line break and logs each part, so this text
    // makes two log lines.
    return "Click the icon at the top left of the window and\nchoose Find Reader\u2026 to search for its speed.";
}

int MainDialogWin32::RunReprogramDialog(HalvernLxInterface& session)
{
    // The first callback runs the modal dialog and passes on its result as an int; the second
    // shows a message text in a box with an empty caption.
    return RunWithSessionSuspended(
        session,
        [this, &session] {
            ReprogramDialogWin32 dialog(&session);
            return static_cast<int>(dialog.RunModal(Window()));
        },
        [this](const std::string& text) { ShowMessageBox(std::string(), text); });
}

} // namespace corvane
