/*
 * Turns a DialogTemplate into the stream of 16-bit words the dialog manager parses, and corrects
 * the layout of the windows made from it. BuildDialogTemplate writes the header, then goes through
 * the controls once, taking each one's class and style from ControlClassOf and appending them with
 * the small word helpers. PlaceOnReferenceGrid works later, on the live dialog, and pairs child
 * windows with template controls by position alone, so both functions depend on the same control
 * order. Widen and Narrow convert text between UTF-8 and UTF-16. The functions share no state.
 */
#include "app/win32_dialog_template.h"

#include <commctrl.h>

namespace corvane {

namespace {

// Appends a text and its terminating zero as UTF-16 words.
void AppendText(std::vector<WORD>& words, const std::wstring& text)
{
    words.insert(words.end(), text.begin(), text.end());
    words.push_back(0);
}

// Low word first, the order in which a little-endian DWORD lies in memory: 0x00010002 is appended
// as 0x0002, 0x0001.
void AppendDword(std::vector<WORD>& words, DWORD value)
{
    words.push_back(LOWORD(value));
    words.push_back(HIWORD(value));
}

// Two words make a DWORD, so an odd count ends halfway through one: 11 words (22 bytes) are padded
// to 12 (24 bytes).
void AlignToDword(std::vector<WORD>& words)
{
    if (words.size() % 2 != 0) {
        words.push_back(0);
    }
}

DWORD EditStyle(std::uint32_t flags)
{
    DWORD style = WS_TABSTOP;
    if (flags & kReadOnly) {
        style |= ES_READONLY;
    }
    if (flags & kBorder) {
        style |= WS_BORDER;
    }
    if (flags & kMultiLine) {
        style |= ES_MULTILINE | ES_AUTOVSCROLL;
    }
    if (flags & kVerticalScroll) {
        style |= WS_VSCROLL;
    }
    if (flags & kDigitsOnly) {
        style |= ES_NUMBER;
    }
    // Single-line and multi-line edits both scroll sideways while typing, but only a multi-line
    // one also gets a scroll bar.
    if (flags & kHorizontalScroll) {
        style |= ES_AUTOHSCROLL | ((flags & kMultiLine) ? WS_HSCROLL : 0);
    }
    return style;
}

} // namespace

std::wstring Widen(const std::string& text)
{
    // The conversion call fails on a length of 0, so empty text returns before it.
    if (text.empty()) {
        return {};
    }
    // The first call only measures and the second fills the buffer. Passing the length instead of
    // -1 leaves the terminating zero out of the count, so the string has no stray zero at its end.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string Narrow(const std::wstring& text)
{
    if (text.empty()) {
        return {};
    }
    // Measured first because the lengths differ: "é" is one UTF-16 unit but two UTF-8 bytes. For
    // CP_UTF8 the last two arguments have to be null.
    const int length
        = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(
        CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr, nullptr);
    return narrow;
}

Win32ControlClass ControlClassOf(const DialogControl& control, const wchar_t* customClass)
{
    DWORD style = WS_CHILD;
    if (!(control.flags & kHidden)) {
        style |= WS_VISIBLE;
    }
    if (control.flags & kDisabled) {
        style |= WS_DISABLED;
    }
    switch (control.kind) {
    case ControlKind::Label:
        style |= (control.flags & kRightAligned) ? SS_RIGHT : SS_LEFT;
        if (control.flags & kNoPrefix) {
            style |= SS_NOPREFIX;
        }
        return {L"STATIC", style};
    case ControlKind::GroupBox:
        return {L"BUTTON", style | BS_GROUPBOX};
    case ControlKind::PushButton:
        return {L"BUTTON", style | WS_TABSTOP | ((control.flags & kDefaultButton) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON)};
    case ControlKind::CheckBox:
        // BS_CHECKBOX does not toggle on a click; the program has to set the check itself.
        // BS_AUTOCHECKBOX toggles on its own.
        return {L"BUTTON", style | WS_TABSTOP | ((control.flags & kNotAutomatic) ? BS_CHECKBOX : BS_AUTOCHECKBOX)};
    case ControlKind::Edit:
        return {L"EDIT", style | EditStyle(control.flags)};
    case ControlKind::DropDownList:
        return {L"COMBOBOX",
            style | WS_TABSTOP | CBS_DROPDOWNLIST | ((control.flags & kSorted) ? CBS_SORT : 0)
                | ((control.flags & kVerticalScroll) ? WS_VSCROLL : 0)};
    case ControlKind::Spin:
        return {UPDOWN_CLASSW, style | ((control.flags & kArrowKeys) ? UDS_ARROWKEYS : 0)};
    case ControlKind::Picture:
        return {L"STATIC", style | SS_BITMAP | ((control.flags & kCentreImage) ? SS_CENTERIMAGE : 0)};
    case ControlKind::ProgressBar:
        return {PROGRESS_CLASSW, style};
    case ControlKind::Custom:
        // className is a std::wstring, which cannot be built from a null pointer, hence the
        // fallback to a plain STATIC.
        return {customClass != nullptr ? customClass : L"STATIC",
            style | WS_TABSTOP | ((control.flags & kBorder) ? WS_BORDER : 0) | WS_VSCROLL | WS_HSCROLL};
    }
    return {L"STATIC", style};
}

bool PlaceOnReferenceGrid(HWND dialog, const DialogTemplate& dialogTemplate)
{
    // A dialog unit is a quarter of the base width and an eighth of the base height, so mapping 4
    // by 8 units yields the font's actual base units in pixels.
    RECT probe{0, 0, 4, 8};
    MapDialogRect(dialog, &probe);
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // MulDiv rounds to the nearest whole number: at 144 dpi the units are 9 and 20 (from 19.5).
    const int unitX = MulDiv(6, dpi, 96);
    const int unitY = MulDiv(13, dpi, 96);
    if (probe.right == unitX && probe.bottom == unitY) {
        return false;
    }
    const auto place = [unitX, unitY](const DialogRect& rect) {
        // Edges are scaled, not widths, so that neighbours still meet. With unitX 6, x 3 and cx 3
        // give 5 to 9, and a control at x 6 starts at 9; a width scaled alone would be 5 and
        // overlap it by a pixel.
        return RECT{MulDiv(rect.x, unitX, 4), MulDiv(rect.y, unitY, 8), MulDiv(rect.x + rect.cx, unitX, 4),
            MulDiv(rect.y + rect.cy, unitY, 8)};
    };
    // The dialog manager creates the children in template order, so walking the siblings keeps
    // step with the controls. A child added or reordered before this would shift every later pair;
    // SWP_NOZORDER keeps the walk itself from doing so.
    HWND child = GetWindow(dialog, GW_CHILD);
    for (const DialogControl& control : dialogTemplate.controls) {
        if (child == nullptr) {
            break;
        }
        const RECT rect = place(control.rect);
        SetWindowPos(child, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
            SWP_NOZORDER | SWP_NOACTIVATE);
        child = GetWindow(child, GW_HWNDNEXT);
    }
    // The template's size is that of the client area, so the frame and caption are added around
    // it. Left and top may turn negative, which is why the size is taken as differences.
    RECT frame = place({0, 0, dialogTemplate.cx, dialogTemplate.cy});
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
        static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
    SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
        SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    return true;
}

std::vector<WORD> BuildDialogTemplate(
    const DialogTemplate& dialogTemplate, Win32DialogStyle style, const wchar_t* customClass)
{
    std::vector<WORD> words;
    // DS_SETFONT tells the dialog manager that a point size and face name follow the caption;
    // without it those words would be read as the first control.
    AppendDword(words, style.style | DS_SETFONT);
    AppendDword(words, style.extendedStyle);
    words.push_back(static_cast<WORD>(dialogTemplate.controls.size()));
    words.push_back(0); // x
    words.push_back(0); // y
    words.push_back(static_cast<WORD>(dialogTemplate.cx));
    words.push_back(static_cast<WORD>(dialogTemplate.cy));
    words.push_back(0); // no menu
    words.push_back(0); // the standard dialog class
    AppendText(words, Widen(dialogTemplate.caption));
    words.push_back(static_cast<WORD>(dialogTemplate.fontPointSize));
    AppendText(words, Widen(dialogTemplate.fontFace));
    for (const DialogControl& control : dialogTemplate.controls) {
        // Each item must start on a DWORD boundary, and the texts before it can end on either
        // word.
        AlignToDword(words);
        const Win32ControlClass kind = ControlClassOf(control, customClass);
        DWORD extendedStyle = 0;
        if (control.kind == ControlKind::Picture && (control.flags & kTransparent)) {
            extendedStyle |= WS_EX_TRANSPARENT;
        }
        // Only borderless digits-only edits get this edge; one with kBorder already has its
        // WS_BORDER line.
        if (control.kind == ControlKind::Edit && (control.flags & kBorder) == 0 && (control.flags & kDigitsOnly)) {
            extendedStyle |= WS_EX_CLIENTEDGE; // the parameter fields' sunken frame
        }
        AppendDword(words, kind.style);
        AppendDword(words, extendedStyle);
        words.push_back(static_cast<WORD>(control.rect.x));
        words.push_back(static_cast<WORD>(control.rect.y));
        words.push_back(static_cast<WORD>(control.rect.cx));
        words.push_back(static_cast<WORD>(control.rect.cy));
        words.push_back(static_cast<WORD>(control.id));
        AppendText(words, kind.className);
        AppendText(words, Widen(control.text));
        words.push_back(0); // no creation data
    }
    return words;
}

} // namespace corvane
