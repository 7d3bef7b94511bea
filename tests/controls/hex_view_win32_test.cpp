// Tests of the hex view's Win32 face under Wine: its window class driven by the window messages a user's keys,
// clicks and drags send, the clipboard in both formats, and its painting, checked cell by cell.

#include "controls/hex_view_win32.h"
#include "tests/controls/hex_view_cases.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

using Bytes = std::vector<std::uint8_t>;
using Mode = HexView::EditMode;

// One user action: a key press (with its modifiers) or a typed character.
struct Action {
    enum Kind { Key, Char } kind;
    UINT code;
    bool shift = false;
    bool ctrl = false;
};

Action K(UINT key, bool shift = false, bool ctrl = false)
{
    return Action{Action::Key, key, shift, ctrl};
}
Action C(char character)
{
    return Action{Action::Char, static_cast<UINT>(static_cast<unsigned char>(character))};
}

UINT VirtualKey(HexKey key)
{
    switch (key) {
    case HexKey::Left:
        return VK_LEFT;
    case HexKey::Right:
        return VK_RIGHT;
    case HexKey::Up:
        return VK_UP;
    case HexKey::Down:
        return VK_DOWN;
    case HexKey::PageUp:
        return VK_PRIOR;
    case HexKey::PageDown:
        return VK_NEXT;
    case HexKey::Home:
        return VK_HOME;
    case HexKey::End:
        return VK_END;
    case HexKey::Tab:
        return VK_TAB;
    case HexKey::Insert:
        return VK_INSERT;
    case HexKey::Delete:
        return VK_DELETE;
    case HexKey::Other:
        break;
    }
    return 0;
}

// A case's key presses as the messages Windows sends for them: the key down and, for Tab, its character.
std::vector<Action> Actions(const std::vector<hex_view_cases::Press>& presses)
{
    std::vector<Action> actions;
    for (const hex_view_cases::Press& press : presses) {
        actions.push_back(K(VirtualKey(press.key), press.shift, press.ctrl));
        if (press.key == HexKey::Tab)
            actions.push_back(Action{Action::Char, '\t', press.shift, press.ctrl});
    }
    return actions;
}

Bytes Counting(int count)
{
    Bytes bytes(count);
    for (int index = 0; index < count; ++index)
        bytes[index] = static_cast<std::uint8_t>(index);
    return bytes;
}

// The picture of a window's client area in a 32-bit DIB, read pixel by pixel.
class Picture {
public:
    Picture(int width, int height) : width(width), height(height)
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height; // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&pixels), nullptr, 0);
        old = SelectObject(dc, bitmap);
    }
    ~Picture()
    {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    HDC Dc() const { return dc; }
    std::uint32_t At(int x, int y) const
    {
        GdiFlush();
        return pixels[y * width + x] & 0xFFFFFF;
    }

    // Writes the picture as a 32-bit BMP file (its fourth byte is no alpha: convert with -alpha off).
    bool Save(const char* path) const
    {
        GdiFlush();
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = width;
        header.biHeight = -height;
        header.biPlanes = 1;
        header.biBitCount = 32;
        header.biCompression = BI_RGB;
        const DWORD pixelBytes = static_cast<DWORD>(width * height * 4);
        BITMAPFILEHEADER file{};
        file.bfType = 0x4D42; // "BM"
        file.bfOffBits = sizeof file + sizeof header;
        file.bfSize = file.bfOffBits + pixelBytes;
        FILE* out = std::fopen(path, "wb");
        if (out == nullptr)
            return false;
        const bool written = std::fwrite(&file, sizeof file, 1, out) == 1
            && std::fwrite(&header, sizeof header, 1, out) == 1 && std::fwrite(pixels, pixelBytes, 1, out) == 1;
        return std::fclose(out) == 0 && written;
    }

    const int width;
    const int height;

private:
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    std::uint32_t* pixels = nullptr;
};

class HexViewWin32Test : public ::testing::Test {
protected:
    // One top-level window for the whole program (each one costs Wine a round trip to the X server); each
    // test's view is its child.
    static void SetUpTestSuite()
    {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        ASSERT_TRUE(RegisterHexViewClass(instance));
        WNDCLASSW hostClass{};
        hostClass.lpfnWndProc = DefWindowProcW;
        hostClass.hInstance = instance;
        hostClass.lpszClassName = L"HexViewTestHost";
        RegisterClassW(&hostClass);
        host = CreateWindowExW(0, L"HexViewTestHost", L"hex view", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1200, 500,
            nullptr, nullptr, instance, nullptr);
        ASSERT_NE(host, nullptr);
        SetForegroundWindow(host);
    }
    static void TearDownTestSuite()
    {
        DestroyWindow(host);
        host = nullptr;
    }

    void TearDown() override
    {
        SetModifiers(false, false);
        if (window != nullptr)
            DestroyWindow(window);
    }

    // A focused view whose client area has room for `rows` whole rows (plus half a row), showing the bytes.
    void Load(const Bytes& bytes, int rows = 10, std::uint32_t firstAddress = 0)
    {
        window = CreateWindowExW(0, kHexViewClassName, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, 0, 0, 200,
            200, host, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        HDC dc = GetDC(window);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
        SIZE zero{};
        ASSERT_TRUE(GetTextExtentPoint32W(dc, L"0", 1, &zero));
        SelectObject(dc, old);
        ReleaseDC(window, dc);
        charWidth = zero.cx;
        lineHeight = zero.cy;
        RECT client{};
        GetClientRect(window, &client);
        RECT frame{};
        GetWindowRect(window, &frame);
        const int width = 80 * charWidth;
        const int height = rows * lineHeight + lineHeight / 2;
        SetWindowPos(window, nullptr, 0, 0, (frame.right - frame.left) - client.right + width,
            (frame.bottom - frame.top) - client.bottom + height, SWP_NOZORDER | SWP_NOMOVE);
        GetClientRect(window, &client);
        ASSERT_EQ(client.bottom, height);
        SetFocus(window);
        ASSERT_EQ(GetFocus(), window);
        View().SetData(bytes.data(), static_cast<std::int32_t>(bytes.size()), firstAddress);
        Paint(); // lays the view out
        ASSERT_FALSE(View().layoutDirty);
        ASSERT_EQ(View().charWidth, charWidth);
        ASSERT_EQ(View().lineHeight, lineHeight);
    }

    HexView& View() const { return *HexViewOf(window); }
    // New bytes in the same window; the paint that SetData makes lays them out.
    void Reload(const Bytes& bytes) { View().SetData(bytes.data(), static_cast<std::int32_t>(bytes.size())); }
    Bytes Shown() const { return Bytes(View().Bytes(), View().Bytes() + View().Length()); }
    int CaretAddress() const { return View().caretAddress; }
    Mode EditMode() const { return View().editMode; }
    int SelStart() const { return View().selStart; }
    int SelEnd() const { return View().selEnd; }
    int TopIndex() const { return View().topIndex; }
    HexPoint CaretPos() const { return View().caretPos; }

    void Place(int address, Mode mode)
    {
        View().caretAddress = address;
        View().editMode = mode;
        View().RepositionCaret(address);
    }
    void Select(int start, int end)
    {
        View().selStart = start;
        View().selEnd = end;
    }

    static void SetModifiers(bool shift, bool ctrl)
    {
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_SHIFT] = shift ? 0x80 : 0;
        keys[VK_CONTROL] = ctrl ? 0x80 : 0;
        SetKeyboardState(keys);
    }

    void Do(const Action& action)
    {
        SetModifiers(action.shift, action.ctrl);
        SendMessageW(window, action.kind == Action::Key ? WM_KEYDOWN : WM_CHAR, action.code, 1);
        SetModifiers(false, false);
    }

    LPARAM CellCentre(int cell, int row) const
    {
        return MAKELPARAM(cell * charWidth + charWidth / 2, row * lineHeight + lineHeight / 2);
    }
    void Press(int cell, int row, WPARAM keys = 0)
    {
        SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON | keys, CellCentre(cell, row));
    }
    void MoveTo(int cell, int row) { SendMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, CellCentre(cell, row)); }
    void Release(int cell, int row) { SendMessageW(window, WM_LBUTTONUP, 0, CellCentre(cell, row)); }
    void Click(int cell, int row, WPARAM keys = 0)
    {
        Press(cell, row, keys);
        Release(cell, row);
    }

    static POINT SystemCaret()
    {
        POINT at{-1, -1};
        GetCaretPos(&at);
        return at;
    }

    // The view's client area as it paints it.
    std::unique_ptr<Picture> Paint()
    {
        RECT client{};
        GetClientRect(window, &client);
        auto picture = std::make_unique<Picture>(client.right, client.bottom);
        SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(picture->Dc()), PRF_CLIENT);
        return picture;
    }

    static inline HWND host = nullptr;
    HWND window = nullptr;
    int charWidth = 0;
    int lineHeight = 0;
};

// ---------------------------------------------------------------------------------------------------------
// The window class

TEST_F(HexViewWin32Test, TheWindowIsFoundByItsClassAndTakesEveryKeyOfADialog)
{
    ASSERT_NO_FATAL_FAILURE(Load(Counting(8)));
    EXPECT_EQ(HexViewOf(host), nullptr);
    EXPECT_EQ(HexViewOf(nullptr), nullptr);
    EXPECT_EQ(SendMessageW(window, WM_GETDLGCODE, VK_TAB, 0), DLGC_WANTALLKEYS);
    EXPECT_EQ(SendMessageW(window, WM_ERASEBKGND, 0, 0), 1); // the paint covers the whole area
    EXPECT_TRUE(RegisterHexViewClass(GetModuleHandleW(nullptr))); // again: already registered
}

// The system caret belongs to the focused control: a view without the focus that shows new bytes leaves it there,
// and takes it when it gets the focus.
TEST_F(HexViewWin32Test, TheViewHoldsTheCaretOnlyWhileItHasTheFocus)
{
    ASSERT_NO_FATAL_FAILURE(Load(Counting(8)));
    HWND edit = CreateWindowExW(
        0, L"EDIT", L"text", WS_CHILD | WS_VISIBLE, 0, 300, 100, 20, host, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(edit, nullptr);
    const auto caretWindow = [] {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return GetGUIThreadInfo(GetCurrentThreadId(), &info) ? info.hwndCaret : nullptr;
    };
    SetFocus(edit);
    ASSERT_EQ(caretWindow(), edit);
    Reload(Counting(16));
    Click(3, 0); // a click takes the focus, and the caret with it
    EXPECT_EQ(GetFocus(), window);
    EXPECT_EQ(caretWindow(), window);
    SetFocus(edit);
    EXPECT_EQ(caretWindow(), edit);
    Reload(Counting(4));
    EXPECT_EQ(caretWindow(), edit);
    DestroyWindow(edit);
}

TEST_F(HexViewWin32Test, TheWheelScrollsRowsAndLeavesTheCaretOnItsByte)
{
    ASSERT_NO_FATAL_FAILURE(Load(Counting(1000)));
    UINT rowsPerNotch = 0;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &rowsPerNotch, 0));
    Place(3, Mode::HexHigh);
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), CellCentre(20, 2));
    EXPECT_EQ(TopIndex(), 16 * static_cast<int>(rowsPerNotch));
    EXPECT_EQ(CaretAddress(), 3);
    // Half notches add up.
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA / 2), CellCentre(20, 2));
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA / 2), CellCentre(20, 2));
    EXPECT_EQ(TopIndex(), 0);
}

// ---------------------------------------------------------------------------------------------------------
// The clipboard, read and written as another program would

UINT BinaryDataFormat()
{
    return RegisterClipboardFormatW(L"BinaryData");
}

std::optional<Bytes> ClipboardBlock(UINT format)
{
    if (!OpenClipboard(nullptr))
        return std::nullopt;
    std::optional<Bytes> block;
    if (HANDLE handle = GetClipboardData(format)) {
        const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(handle));
        if (bytes != nullptr) {
            block = Bytes(bytes, bytes + GlobalSize(handle));
            GlobalUnlock(handle);
        }
    }
    CloseClipboard();
    return block;
}

bool PutOnClipboard(const std::vector<std::pair<UINT, Bytes>>& blocks)
{
    if (!OpenClipboard(nullptr))
        return false;
    EmptyClipboard();
    bool placed = true;
    for (const auto& [format, bytes] : blocks) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        std::copy(bytes.begin(), bytes.end(), static_cast<std::uint8_t*>(GlobalLock(block)));
        GlobalUnlock(block);
        placed = placed && SetClipboardData(format, block) != nullptr;
    }
    CloseClipboard();
    return placed;
}

Bytes Text(std::string_view text, bool terminated)
{
    Bytes bytes(text.begin(), text.end());
    if (terminated)
        bytes.push_back(0);
    return bytes;
}

// ---------------------------------------------------------------------------------------------------------
// Caret placement by the mouse

TEST_F(HexViewWin32Test, AClickPutsTheCaretOnTheCellItHits)
{
    ASSERT_NO_FATAL_FAILURE(Load(Counting(40)));
    for (const hex_view_cases::Click& c : hex_view_cases::kClicks) {
        SCOPED_TRACE(c.name);
        Place(5, Mode::HexHigh);
        const POINT before = SystemCaret();
        Click(c.cell, c.row);
        EXPECT_EQ(CaretAddress(), c.address);
        EXPECT_EQ(EditMode(), c.mode);
        EXPECT_EQ(SelStart(), -1);
        const POINT caret = SystemCaret();
        const POINT wanted = c.caretCell >= 0 ? POINT{c.caretCell * charWidth, c.row * lineHeight} : before;
        EXPECT_EQ(caret.x, wanted.x);
        EXPECT_EQ(caret.y, wanted.y);
        EXPECT_EQ(GetFocus(), window);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Keys and typed characters

TEST_F(HexViewWin32Test, NavigationKeysMoveTheCaretAndScroll)
{
    ASSERT_NO_FATAL_FAILURE(Load(Counting(40)));
    for (const hex_view_cases::Navigation& c : hex_view_cases::kNavigation) {
        SCOPED_TRACE(c.name);
        Reload(Counting(c.length));
        Place(c.start, c.startMode);
        for (const Action& action : Actions(c.presses))
            Do(action);
        EXPECT_EQ(CaretAddress(), c.address);
        EXPECT_EQ(EditMode(), c.mode);
        EXPECT_EQ(TopIndex(), c.top);
        EXPECT_EQ(Shown(), Counting(c.length));
    }
}

TEST_F(HexViewWin32Test, ShiftWithTheNavigationKeysSelectsFromTheCaret)
{
    ASSERT_NO_FATAL_FAILURE(Load(Counting(40)));
    for (const hex_view_cases::ShiftSelection& c : hex_view_cases::kShiftSelections) {
        SCOPED_TRACE(c.name);
        Reload(Counting(40));
        Place(5, c.startMode);
        for (const Action& action : Actions(c.presses))
            Do(action);
        EXPECT_EQ(SelStart(), c.selStart);
        EXPECT_EQ(SelEnd(), c.selEnd);
        EXPECT_EQ(CaretAddress(), c.address);
    }
}

TEST_F(HexViewWin32Test, TypingEditsTheDigitOrCharacterUnderTheCaret)
{
    ASSERT_NO_FATAL_FAILURE(Load(Counting(40)));
    for (const hex_view_cases::Typing& c : hex_view_cases::kTyping) {
        SCOPED_TRACE(c.name);
        Reload(Counting(40));
        Place(c.start, c.startMode);
        Select(30, 33);
        for (const char character : c.typed)
            Do(C(character));
        Bytes wanted = Counting(40);
        wanted[c.index] = static_cast<std::uint8_t>(c.byte);
        EXPECT_EQ(Shown(), wanted);
        EXPECT_EQ(CaretAddress(), c.address);
        EXPECT_EQ(EditMode(), c.mode);
        EXPECT_EQ(SelStart(), -1); // typing clears the selection even when it changes nothing
    }
}

TEST_F(HexViewWin32Test, BackspaceInsertAndDeleteChangeTheBytesAtTheCaret)
{
    struct Case {
        const char* name;
        int address;
        Action action;
        int wantAddress;
        std::function<void(Bytes&)> edit; // what the key does to the 40 counting bytes
    } const cases[] = {
        {"Backspace", 5, C('\b'), 4, [](Bytes& b) { b.erase(b.begin() + 4); }},
        {"Backspace at 0", 0, C('\b'), 0, [](Bytes&) {}},
        {"Insert", 3, K(VK_INSERT), 3, [](Bytes& b) { b.insert(b.begin() + 3, 0); }},
        {"Delete", 3, K(VK_DELETE), 3, [](Bytes& b) { b.erase(b.begin() + 3); }},
    };
    ASSERT_NO_FATAL_FAILURE(Load(Counting(40)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reload(Counting(40));
        Place(c.address, Mode::HexHigh);
        Do(c.action);
        EXPECT_EQ(CaretAddress(), c.wantAddress);
        Bytes wanted = Counting(40);
        c.edit(wanted);
        EXPECT_EQ(Shown(), wanted);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Dragging and the scroll bar

TEST_F(HexViewWin32Test, ADragSelectsFromThePressToThePointerWithTheMouseCaptured)
{
    ASSERT_NO_FATAL_FAILURE(Load(Counting(40)));
    Press(15, 0); // byte 2's high digit
    EXPECT_EQ(SelStart(), -1);
    MoveTo(27, 1); // byte 22's high digit
    EXPECT_EQ(GetCapture(), window);
    Release(27, 1);
    EXPECT_EQ(SelStart(), 2);
    EXPECT_EQ(SelEnd(), 23);
    EXPECT_NE(GetCapture(), window);
}

// After a drag the caret, once shown again, stands on the digit that the next key types into.
TEST_F(HexViewWin32Test, ADragLeavesTheCaretWhereTypingEdits)
{
    ASSERT_NO_FATAL_FAILURE(Load(Counting(40)));
    for (const hex_view_cases::DragThenType& c : hex_view_cases::kDragsThenTyping) {
        SCOPED_TRACE(c.name);
        Reload(Counting(40));
        Press(c.fromCell, c.fromRow);
        MoveTo(c.toCell, c.toRow);
        Release(c.toCell, c.toRow);
        ASSERT_NE(SelStart(), -1);
        Do(C('A'));
        EXPECT_EQ(SelStart(), -1);
        const POINT caret = SystemCaret();
        EXPECT_EQ(caret.x, c.toCell * charWidth);
        EXPECT_EQ(caret.y, c.toRow * lineHeight);
        Do(C('f'));
        Bytes wanted = Counting(40);
        wanted[c.edited] = static_cast<std::uint8_t>(c.value);
        EXPECT_EQ(Shown(), wanted);
    }
}

TEST_F(HexViewWin32Test, TheScrollBarMovesTheViewAndTheCaretWithIt)
{
    ASSERT_NO_FATAL_FAILURE(Load(Counting(256)));
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(window, SB_VERT, &info));
    EXPECT_EQ(info.nMax, 15); // 16 rows
    EXPECT_EQ(info.nPage, 10u);
    Place(3, Mode::HexHigh);
    SendMessageW(window, WM_VSCROLL, SB_LINEDOWN, 0);
    SendMessageW(window, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(TopIndex(), 32);
    EXPECT_EQ(CaretAddress(), 35);
    EXPECT_EQ(GetScrollPos(window, SB_VERT), 2);
    // The keyboard's Page Down scrolls to the last page, then comes back a row towards the caret, which stays on
    // its byte.
    Do(K(VK_NEXT));
    EXPECT_EQ(TopIndex(), 80);
    EXPECT_EQ(CaretAddress(), 35);
}

// ---------------------------------------------------------------------------------------------------------
// The clipboard

TEST_F(HexViewWin32Test, CopyPutsTheRawBytesAndTheirTextInBothFormats)
{
    ASSERT_NO_FATAL_FAILURE(Load(hex_view_cases::kCopiedBytes));
    for (const hex_view_cases::Copy& c : hex_view_cases::kCopies) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(PutOnClipboard({{CF_TEXT, Text("old", true)}}));
        Place(0, c.mode);
        Select(c.selStart, c.selEnd);
        if (c.useKeys) {
            Do(Action{Action::Char, 3, false, true}); // Ctrl+C
        } else {
            SendMessageW(window, WM_COMMAND, kHexEditCopy, 0);
        }
        EXPECT_EQ(ClipboardBlock(BinaryDataFormat()), c.raw);
        // The text block ends with its terminator; the clipboard may round the block's size up.
        const std::optional<Bytes> text = ClipboardBlock(CF_TEXT);
        ASSERT_TRUE(text.has_value());
        const Bytes wanted = Text(c.text, true);
        ASSERT_GE(text->size(), wanted.size());
        EXPECT_EQ(Bytes(text->begin(), text->begin() + wanted.size()), wanted);
        EXPECT_EQ(Shown(), hex_view_cases::kCopiedBytes);
        EXPECT_NE(SelStart(), -1); // Copy keeps the selection
    }
}

// The raw form as "BinaryData", the text as CF_TEXT with its terminator, which is not pasted.
TEST_F(HexViewWin32Test, PasteInsertsTheClipboardsBinaryDataElseItsText)
{
    ASSERT_NO_FATAL_FAILURE(Load(Counting(8)));
    for (const hex_view_cases::Paste& c : hex_view_cases::kPastes) {
        SCOPED_TRACE(c.name);
        Reload(Counting(8));
        std::vector<std::pair<UINT, Bytes>> blocks;
        if (c.raw)
            blocks.emplace_back(BinaryDataFormat(), *c.raw);
        if (c.text)
            blocks.emplace_back(CF_TEXT, Text(*c.text, true));
        ASSERT_TRUE(PutOnClipboard(blocks));
        Place(2, c.mode);
        Select(c.selStart, c.selEnd);
        if (c.useKeys) {
            Do(Action{Action::Char, 22, false, true}); // Ctrl+V
        } else {
            SendMessageW(window, WM_COMMAND, kHexEditPaste, 0);
        }
        EXPECT_EQ(Shown(), c.expected);
        EXPECT_EQ(CaretAddress(), 2);
        EXPECT_EQ(SelStart(), -1);
    }
}

// An empty selection (a Shift click that hit no byte) has nothing to copy: the clipboard keeps what it held.
TEST_F(HexViewWin32Test, CopyOfAnEmptySelectionLeavesTheClipboardAlone)
{
    ASSERT_NO_FATAL_FAILURE(Load(Counting(8)));
    ASSERT_TRUE(PutOnClipboard({{CF_TEXT, Text("before", true)}}));
    Place(3, Mode::HexHigh);
    Select(3, 3);
    SendMessageW(window, WM_COPY, 0, 0);
    EXPECT_EQ(ClipboardBlock(BinaryDataFormat()), std::nullopt);
    EXPECT_EQ(ClipboardBlock(CF_TEXT), Text("before", true));
}

TEST_F(HexViewWin32Test, CutTakesTheSelectionAwayAndCtrlCCopiesIt)
{
    ASSERT_NO_FATAL_FAILURE(Load(Counting(10)));
    Place(0, Mode::HexHigh);
    Select(7, 3);
    Do(Action{Action::Char, 3, false, true}); // Ctrl+C
    EXPECT_EQ(ClipboardBlock(BinaryDataFormat()), (Bytes{3, 4, 5, 6}));
    EXPECT_EQ(Shown(), Counting(10));
    Select(1, 3);
    Do(Action{Action::Char, 24, false, true}); // Ctrl+X
    EXPECT_EQ(ClipboardBlock(BinaryDataFormat()), (Bytes{1, 2}));
    EXPECT_EQ(Shown(), (Bytes{0, 3, 4, 5, 6, 7, 8, 9}));
}

// ---------------------------------------------------------------------------------------------------------
// Painting

// Each cell of the picture holds the character it should show in the colours it should have, as the view's font
// draws it at the left of its cell. Characters of one run of text (a row's addresses, hex digits or characters;
// a byte's three cells in a highlighted column) may reach a pixel into the next cell, so each cell is compared
// with its character drawn after the one before it in the same run.
TEST_F(HexViewWin32Test, EachCellShowsItsCharacterAndTheSelectionIsHighlighted)
{
    Bytes bytes = Counting(40);
    bytes[17] = 'K';
    bytes[20] = 0x7E;
    bytes[21] = 0x7F;
    const std::uint32_t base = 0x08000000;
    ASSERT_NO_FATAL_FAILURE(Load(bytes, 10, base));
    Place(18, Mode::HexHigh);
    Select(22, 18); // bytes 18 to 21, made in the hex column
    const std::unique_ptr<Picture> picture = Paint();

    // What each cell of a row shows: 8 address digits, a blank, 16 times two hex digits and a blank, 16
    // characters; nothing past the last byte.
    const auto rowText = [&](int row) {
        std::string line(80, ' ');
        if (row * 16 >= static_cast<int>(bytes.size()))
            return line;
        char text[16];
        std::snprintf(text, sizeof text, "%08X", base + 16 * row);
        line.replace(0, 8, text);
        for (int column = 0; column < 16 && row * 16 + column < static_cast<int>(bytes.size()); ++column) {
            const std::uint8_t byte = bytes[row * 16 + column];
            std::snprintf(text, sizeof text, "%02X", byte);
            line.replace(9 + 3 * column, 2, text);
            line[57 + column] = byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.';
        }
        return line;
    };
    struct Look {
        COLORREF text;
        COLORREF background;
        int runStart; // first cell of the run the cell is drawn in
    };
    const auto lookOf = [&](int row, int cell) {
        const int hexByte = cell >= 9 && cell < 57 ? row * 16 + (cell - 9) / 3 : -1;
        if (hexByte >= 18 && hexByte < 22)
            return Look{GetSysColor(COLOR_HIGHLIGHTTEXT), GetSysColor(COLOR_HIGHLIGHT), cell - (cell - 9) % 3};
        if (hexByte >= 22 && hexByte < 40)
            return Look{GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_WINDOW), cell - (cell - 9) % 3};
        const int runStart = cell < 9 ? 0 : cell < 57 ? 9 : 57;
        return Look{RGB(0, 0, 0), RGB(255, 255, 255), hexByte >= 0 && hexByte < 18 ? 9 : runStart};
    };

    HFONT font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    Picture glyphs(2 * charWidth, lineHeight);
    SelectObject(glyphs.Dc(), font);
    const auto cellMatches = [&](int row, int cell, const std::string& line) {
        const Look look = lookOf(row, cell);
        SetTextColor(glyphs.Dc(), look.text);
        SetBkColor(glyphs.Dc(), look.background);
        const RECT both{0, 0, 2 * charWidth, lineHeight};
        const wchar_t pair[2]
            = {cell > look.runStart ? static_cast<wchar_t>(line[cell - 1]) : L' ', static_cast<wchar_t>(line[cell])};
        const INT advances[2] = {charWidth, charWidth};
        ExtTextOutW(glyphs.Dc(), 0, 0, ETO_OPAQUE, &both, pair, 2, advances);
        for (int y = 0; y < lineHeight; ++y) {
            for (int x = 0; x < charWidth; ++x) {
                if (glyphs.At(charWidth + x, y) != picture->At(cell * charWidth + x, row * lineHeight + y))
                    return false;
            }
        }
        return true;
    };
    // With CORVANE_HEX_VIEW_SHOT=file.bmp, the view as the X server shows it, scroll bars and caret included.
    if (const char* shot = std::getenv("CORVANE_HEX_VIEW_SHOT")) {
        RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        RECT frame{};
        GetWindowRect(window, &frame);
        Picture screen(frame.right - frame.left, frame.bottom - frame.top);
        HDC windowDc = GetWindowDC(window);
        BitBlt(screen.Dc(), 0, 0, screen.width, screen.height, windowDc, 0, 0, SRCCOPY);
        ReleaseDC(window, windowDc);
        EXPECT_TRUE(screen.Save(shot));
    }
    for (int row = 0; row < 4; ++row) {
        const std::string line = rowText(row);
        for (int cell = 0; cell < 80; ++cell) {
            EXPECT_TRUE(cellMatches(row, cell, line)) << "row " << row << " cell " << cell << " '" << line[cell] << "'";
        }
    }
}

} // namespace corvane
