#include "app/reprogram_dialog_win32.h"

#include "app/dialog_templates.h"

#include "controls/hex_view_win32.h"

namespace corvane {

namespace {

// A caption with its system menu and close box, no sizing border.
constexpr Win32DialogStyle kReprogramStyle{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0};
// The worker's posted calls: WM_APP + the Posted value.
constexpr UINT kPostedMessage = WM_APP;

const wchar_t* HexViewClass()
{
    return kHexViewClassName;
}

} // namespace

bool ReprogramDialogWin32::RegisterControls()
{
    return RegisterHexViewClass(GetModuleHandleW(nullptr));
}

// A class that cannot be registered leaves the dialog uncreated: RunModal
// returns -1.
ReprogramDialogWin32::ReprogramDialogWin32(HalvernLxInterface* session)
    : Win32DialogFace(
        ReprogramDialogTemplate(), kReprogramStyle, HexViewClass(), ReprogramBehaviour::kDialogFontHeight),
      behaviour(*this, session)
{
    RegisterControls();
}

ReprogramDialogWin32::~ReprogramDialogWin32() = default;

BOOL ReprogramDialogWin32::OnInitDialog()
{
    return behaviour.OnInitDialog() ? TRUE : FALSE;
}

void ReprogramDialogWin32::ShowHexData(const std::uint8_t* bytes, std::int32_t count, std::uint32_t firstAddress)
{
    if (HexView* view = HexViewOf(GetDlgItem(Window(), kIdHexView))) {
        view->SetData(bytes, count, firstAddress);
    }
}

// From any thread; a message posted to a window that has gone is dropped.
void ReprogramDialogWin32::PostToUserInterface(Posted what)
{
    PostMessageW(Window(), kPostedMessage + static_cast<UINT>(what), 0, 0);
}

INT_PTR ReprogramDialogWin32::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED) {
            return FALSE;
        }
        switch (LOWORD(wParam)) {
        case kIdSelectFile:
            behaviour.OnBnClickedSelectFileButton();
            return TRUE;
        case kIdReprogramProgramReader:
            if (IsItemEnabled(kIdReprogramProgramReader)) {
                behaviour.OnBnClickedProgramReader();
            }
            return TRUE;
        case IDCANCEL:
            behaviour.OnBnClickedCancel();
            return TRUE;
        default:
            return FALSE;
        }
    case WM_TIMER:
        behaviour.OnTimer(static_cast<unsigned>(wParam));
        return TRUE;
    case kPostedMessage + static_cast<UINT>(Posted::ShowStatus):
        behaviour.OnPosted(Posted::ShowStatus);
        return TRUE;
    case kPostedMessage + static_cast<UINT>(Posted::JoinFinishedWorker):
        behaviour.OnPosted(Posted::JoinFinishedWorker);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace corvane
