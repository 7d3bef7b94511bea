/*
 * Implements the dialog face on plain Win32 calls: text crosses between UTF-8 and UTF-16 at this
 * border, and controls are addressed by their ids. RunModal or CreateModeless builds the template
 * and passes `this` along; DialogProc stores it in the window, sets `window` and the font, and
 * then hands messages to the virtual OnInitDialog and OnMessage. The methods that touch controls
 * therefore need the window to exist. Several writes to controls are wrapped in a ProgramWrite on
 * `programWriting`, which spans the notifications they cause. Ranged fields are kept by edit id
 * and supply the edit's background colour.
 */
#include "app/win32_dialog_face.h"

#include <commctrl.h>
#include <commdlg.h>

#include <vector>

#include "app/file_filter.h"

namespace corvane {

namespace {

// A COLORREF holds red in its lowest byte, the reverse of the input: 0xFF8000 becomes 0x000080FF.
COLORREF ColourOf(std::uint32_t rgb)
{
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

std::wstring WindowText(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    // The extra character is room for the closing zero, which GetWindowTextW writes; the resize
    // below cuts it off again. The reported length can exceed what is copied, so the copied count
    // decides.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return text;
}

// "Description (*.a *.b);;..." as the file dialog's pairs of description and
// pattern list, each ended by a zero, the whole ended by another.
std::wstring FileDialogFilter(const std::string& filter)
{
    std::wstring pairs;
    std::size_t start = 0;
    while (start <= filter.size()) {
        std::size_t end = filter.find(";;", start);
        if (end == std::string::npos) {
            end = filter.size();
        }
        const std::string entry = filter.substr(start, end - start);
        // Searching from the end lets the description hold brackets of its own. An entry without a
        // bracketed list gets the pattern "*".
        const std::size_t open = entry.rfind('(');
        const std::size_t close = entry.rfind(')');
        std::string patterns
            = open != std::string::npos && close > open ? entry.substr(open + 1, close - open - 1) : std::string("*");
        for (char& c : patterns) {
            c = c == ' ' ? ';' : c;
        }
        // The zeros are added as characters, since a string literal would end at them. "Bin Files
        // (*.bin *.hex)" gives that text, a zero, "*.bin;*.hex" and a zero.
        pairs += Widen(entry) + L'\0' + Widen(patterns) + L'\0';
        // Past the last entry this lands at size + 2, which ends the loop.
        start = end + 2;
    }
    return pairs + L'\0';
}

constexpr const wchar_t* kCondensedStandIn = L"DejaVu Sans Condensed";

// Asks for the fonts of this name in any character set. The callback runs only if there is one; it
// sets the flag passed through the LPARAM and returns 0 to stop at the first.
bool FaceInstalled(const wchar_t* face)
{
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
    HDC screen = GetDC(nullptr);
    bool found = false;
    EnumFontFamiliesExW(
        screen, &wanted,
        [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) -> int {
            *reinterpret_cast<bool*>(found) = true;
            return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

} // namespace

// A ranged field's edit and spin control in the dialog.
class Win32DialogFace::RangedEdit : public RangedFieldControls {
public:
    RangedEdit(const Win32DialogFace& face, int editId, int spinId, std::int32_t minimum, std::int32_t maximum,
        std::int32_t step)
        : face(face), editId(editId), spinId(spinId), field(minimum, maximum, step)
    {
    }
    RangedField& Field() { return field; }

    std::string FieldText() const override { return Narrow(WindowText(face.Item(editId))); }
    void SetFieldText(const std::string& text) override { SetWindowTextW(face.Item(editId), Widen(text).c_str()); }
    // Sets up the spin control for the field: its range, one fixed step without speeding up over
    // time, and the edit as its buddy.
    void TieSpin(std::int32_t minimum, std::int32_t maximum, std::uint32_t step) override
    {
        HWND spin = face.Item(spinId);
        SendMessageW(spin, UDM_SETRANGE32, static_cast<WPARAM>(minimum), static_cast<LPARAM>(maximum));
        UDACCEL acceleration{0, step};
        SendMessageW(spin, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&acceleration));
        SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(face.Item(editId)), 0);
    }
    void SetSpinPosition(std::int32_t position) override
    {
        SendMessageW(face.Item(spinId), UDM_SETPOS32, 0, static_cast<LPARAM>(position));
    }

private:
    const Win32DialogFace& face;
    int editId;
    int spinId;
    RangedField field;
};

// The brushes live as long as the object because RangedFieldColour hands them out without passing
// on ownership; creating one per call would leak.
Win32DialogFace::Win32DialogFace(
    const DialogTemplate& dialogTemplate, Win32DialogStyle style, const wchar_t* customClass, int fontHeight)
    : dialogTemplate(dialogTemplate), style(style), customClass(customClass), fontHeight(fontHeight),
      inRangeBrush(CreateSolidBrush(ColourOf(RangedField::kInRangeRgb))),
      outOfRangeBrush(CreateSolidBrush(ColourOf(RangedField::kOutOfRangeRgb)))
{
}

Win32DialogFace::~Win32DialogFace()
{
    DeleteObject(inRangeBrush);
    DeleteObject(outOfRangeBrush);
    if (font != nullptr) {
        DeleteObject(font);
    }
}

void Win32DialogFace::AddRangedField(
    int editId, int spinId, std::int32_t minimum, std::int32_t maximum, std::int32_t step)
{
    // The field keeps a reference to this object and looks its controls up by id at each use, so
    // it can be added before the window exists. Adding the same edit id again replaces the field.
    rangedEdits[editId] = std::make_unique<RangedEdit>(*this, editId, spinId, minimum, maximum, step);
}

INT_PTR Win32DialogFace::RunModal(HWND owner)
{
    // Set before the window is created, because OnInitDialog may already call EndDialog, which
    // chooses its way by this flag.
    modal = true;
    const std::vector<WORD> words = BuildDialogTemplate(dialogTemplate, style, customClass);
    // Returns once the dialog has ended, with the value given to EndDialog, or -1 if it could not
    // be created. The object is not copied: the window works on `this` throughout.
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(words.data()), owner,
        &DialogProc, reinterpret_cast<LPARAM>(this));
}

HWND Win32DialogFace::CreateModeless(HWND owner)
{
    modal = false;
    const std::vector<WORD> words = BuildDialogTemplate(dialogTemplate, style, customClass);
    // The template is read during creation only, so the local buffer may go afterwards. The object
    // itself must outlive the window, which holds a pointer to it.
    return CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(words.data()), owner,
        &DialogProc, reinterpret_cast<LPARAM>(this));
}

// WM_INITDIALOG carries the object in lParam, and it is stored for later messages. Some messages,
// such as WM_SETFONT, arrive before that; they find a null pointer and get FALSE, which leaves
// them to the system.
INT_PTR CALLBACK Win32DialogFace::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<Win32DialogFace*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->window = window;
        // Placement and font come before OnInitDialog, so the derived dialog starts with its
        // controls in their final places.
        self->SetDialogFont(PlaceOnReferenceGrid(window, self->dialogTemplate));
        return self->OnInitDialog();
    }
    auto* self = reinterpret_cast<Win32DialogFace*>(GetWindowLongPtrW(window, DWLP_USER));
    return self != nullptr ? self->OnMessage(message, wParam, lParam) : FALSE;
}

void Win32DialogFace::SetDialogFont(bool standInFace)
{
    const int height = fontHeight;
    // The condensed face is taken only when it is both asked for and installed, since CreateFontW
    // would otherwise quietly pick some other font.
    const wchar_t* face = standInFace && FaceInstalled(kCondensedStandIn) ? kCondensedStandIn : L"MS Shell Dlg";
    HFONT created = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face);
    if (created == nullptr) {
        return; // the template's font stays
    }
    if (font != nullptr) {
        DeleteObject(font);
    }
    font = created;
    // WM_SETFONT does not give the font away: the controls go on using it, and this object deletes
    // it. The dialog's own font does not reach its children, so the loop sends it to each.
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
}

// Null means that the edit is no ranged field or should keep its usual look. Otherwise the brush
// fills the edit's area and SetBkColor colours the background behind the characters; without both,
// the text would stand in a differently coloured strip.
HBRUSH Win32DialogFace::RangedFieldColour(HWND edit, HDC context)
{
    const auto found = rangedEdits.find(GetDlgCtrlID(edit));
    if (found == rangedEdits.end()) {
        return nullptr;
    }
    switch (found->second->Field().Background(*found->second)) {
    case FieldBackground::Default:
        return nullptr;
    case FieldBackground::InRange:
        SetBkColor(context, ColourOf(RangedField::kInRangeRgb));
        return inRangeBrush;
    case FieldBackground::OutOfRange:
        break;
    }
    SetBkColor(context, ColourOf(RangedField::kOutOfRangeRgb));
    return outOfRangeBrush;
}

void Win32DialogFace::SetCaption(const std::string& text)
{
    SetWindowTextW(window, Widen(text).c_str());
}

std::string Win32DialogFace::Caption() const
{
    return Narrow(WindowText(window));
}

void Win32DialogFace::EndDialog(int result)
{
    // A modal dialog's loop ends through the system's EndDialog, which also delivers the result to
    // RunModal. A modeless one is destroyed directly and the result is dropped.
    if (modal) {
        ::EndDialog(window, result);
    } else {
        DestroyWindow(window);
    }
}

std::string Win32DialogFace::ItemText(int id) const
{
    HWND item = Item(id);
    return item != nullptr ? Narrow(WindowText(item)) : std::string();
}

void Win32DialogFace::SetItemText(int id, const std::string& text)
{
    // An edit can send its change notification before SetWindowTextW returns, so the guard has to
    // stay alive across the call.
    const ProgramWrite writing(programWriting);
    SetWindowTextW(Item(id), Widen(text).c_str());
}

void Win32DialogFace::EnableItem(int id, bool enabled)
{
    EnableWindow(Item(id), enabled ? TRUE : FALSE);
}

void Win32DialogFace::ShowItem(int id, bool shown)
{
    ShowWindow(Item(id), shown ? SW_SHOW : SW_HIDE);
}

bool Win32DialogFace::IsItemEnabled(int id) const
{
    return IsWindowEnabled(Item(id)) != FALSE;
}

void Win32DialogFace::CheckItem(int id, bool checked)
{
    SendMessageW(Item(id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool Win32DialogFace::IsItemChecked(int id) const
{
    return SendMessageW(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32DialogFace::SetTextShowEnd(int id, const std::string& text)
{
    HWND edit = Item(id);
    {
        const ProgramWrite writing(programWriting);
        SetWindowTextW(edit, Widen(text).c_str());
    }
    SendMessageW(edit, EM_SETSEL, 0, -1);
    const LRESULT length = GetWindowTextLengthW(edit);
    // Equal start and end put the caret behind the last character with nothing selected;
    // EM_SCROLLCARET then brings that place into view.
    SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(length), length);
    SendMessageW(edit, EM_SCROLLCARET, 0, 0);
}

// Inserts at the end instead of setting the whole text anew: with the caret there and nothing
// selected, EM_REPLACESEL replaces nothing and adds the line. FALSE keeps the insertion out of the
// undo buffer.
void Win32DialogFace::AppendLineShowEnd(int id, const std::string& line, bool separated)
{
    HWND edit = Item(id);
    const LRESULT length = GetWindowTextLengthW(edit);
    SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(length), length);
    // The line break goes in front of the new line, so the text does not end in an empty line.
    const std::wstring added = (separated ? std::wstring(L"\r\n") : std::wstring()) + Widen(line);
    {
        const ProgramWrite writing(programWriting);
        SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(added.c_str()));
    }
    // Read again, as the text has grown by the added line.
    const LRESULT end = GetWindowTextLengthW(edit);
    SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageW(edit, EM_SCROLLCARET, 0, 0);
}

void Win32DialogFace::ResetList(int id)
{
    const ProgramWrite writing(programWriting);
    SendMessageW(Item(id), CB_RESETCONTENT, 0, 0);
}

int Win32DialogFace::AddListString(int id, const std::string& text)
{
    const ProgramWrite writing(programWriting);
    const std::wstring wide = Widen(text);
    // Returns the new item's index, or a negative value when the box refuses it. In a sorted box
    // the index need not be the last.
    return static_cast<int>(SendMessageW(Item(id), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str())));
}

int Win32DialogFace::ListCount(int id) const
{
    const LRESULT count = SendMessageW(Item(id), CB_GETCOUNT, 0, 0);
    // A failed query gives CB_ERR, which is negative and is reported as an empty list.
    return count > 0 ? static_cast<int>(count) : 0;
}

std::string Win32DialogFace::ListText(int id, int index) const
{
    HWND list = Item(id);
    const LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    // An index outside the list gives CB_ERR here, which would otherwise become a bogus buffer
    // size.
    if (length < 0) {
        return {};
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return Narrow(text);
}

int Win32DialogFace::ListSelection(int id) const
{
    const LRESULT index = SendMessageW(Item(id), CB_GETCURSEL, 0, 0);
    return index == CB_ERR ? -1 : static_cast<int>(index);
}

void Win32DialogFace::SelectListItem(int id, int index)
{
    const ProgramWrite writing(programWriting);
    // An index of -1 clears the selection, matching what ListSelection returns for none.
    SendMessageW(Item(id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void Win32DialogFace::SetSpinPosition(int id, int position)
{
    SendMessageW(Item(id), UDM_SETPOS32, 0, static_cast<LPARAM>(position));
}

int Win32DialogFace::SpinPosition(int id) const
{
    return static_cast<int>(SendMessageW(Item(id), UDM_GETPOS32, 0, 0));
}

void Win32DialogFace::SetProgress(int id, int percent)
{
    HWND bar = Item(id);
    // The range is set on each call, so the percentage fits without a separate set-up step.
    SendMessageW(bar, PBM_SETRANGE32, 0, 100);
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

bool Win32DialogFace::SetRangedValue(int editId, int value)
{
    const auto found = rangedEdits.find(editId);
    // False here means that no ranged field was added under this id; otherwise the field's own
    // SetValue decides the result.
    if (found == rangedEdits.end()) {
        return false;
    }
    return found->second->Field().SetValue(*found->second, value);
}

bool Win32DialogFace::StartTimer(unsigned identifier, unsigned periodMs)
{
    // Without a callback the timer arrives as WM_TIMER, with the identifier in wParam, and so
    // reaches OnMessage. Starting an identifier that is already running replaces its timer.
    return SetTimer(window, identifier, periodMs, nullptr) != 0;
}

void Win32DialogFace::StopTimer(unsigned identifier)
{
    KillTimer(window, identifier);
}

void Win32DialogFace::ShowMessageBox(const std::string& caption, const std::string& text)
{
    // An installed handler takes the place of the message box, so nothing waits for the user.
    if (messageBoxHandler) {
        messageBoxHandler(caption, text);
        return;
    }
    MessageBoxW(window, Widen(text).c_str(), Widen(caption).c_str(), MB_OK);
}

bool Win32DialogFace::AskYesNo(const std::string& caption, const std::string& text)
{
    // "No" is the default button, so Enter alone does not agree; a box that cannot be shown counts
    // as "No" too.
    return MessageBoxW(window, Widen(text).c_str(), Widen(caption).c_str(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        == IDYES;
}

std::string Win32DialogFace::ChooseOpenFile(const std::string& title, const std::string& filter)
{
    if (openFileChooser) {
        return openFileChooser(title, filter);
    }
    return RunFileDialog(title, filter, false);
}

std::string Win32DialogFace::ChooseSaveFile(const std::string& title, const std::string& filter)
{
    if (saveFileChooser) {
        return saveFileChooser(title, filter);
    }
    return RunFileDialog(title, filter, true);
}

// The system's file-open or file-save dialog over the window; a name saved
// without an extension takes the filter's first one.
std::string Win32DialogFace::RunFileDialog(const std::string& title, const std::string& filter, bool save)
{
    // The structure below holds bare pointers into these strings and the path buffer, so they need
    // names that live until the dialog returns.
    const std::wstring filters = FileDialogFilter(filter);
    const std::wstring caption = Widen(title);
    const std::wstring extension = Widen(FilterDefaultExtension(filter));
    // Room for a path far beyond MAX_PATH. The zeros also matter on the way in: the dialog takes
    // the buffer's text as the initial file name, and here there is none.
    std::vector<wchar_t> path(32768, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window;
    dialog.lpstrFilter = filters.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = static_cast<DWORD>(path.size());
    dialog.lpstrTitle = caption.c_str();
    dialog.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
    if (save) {
        dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
        dialog.Flags |= OFN_OVERWRITEPROMPT;
    } else {
        dialog.Flags |= OFN_FILEMUSTEXIST;
    }
    // Cancelling and failing look the same to the caller: an empty path.
    if (!(save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog))) {
        return {};
    }
    return Narrow(path.data());
}

void Win32DialogFace::SetWaitCursor(bool on)
{
    // Counts nested requests, so each "on" needs its "off": after on, on, off the count is 1 and
    // the hourglass stays.
    waitCursors += on ? 1 : -1;
    SetCursor(LoadCursorW(nullptr, waitCursors > 0 ? IDC_WAIT : IDC_ARROW));
}

} // namespace corvane
