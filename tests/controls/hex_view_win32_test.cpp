// Tests of the hex view's Win32 face under Wine: its window class driven by the window messages a user's keys,
// clicks and drags send, the clipboard in both formats, and its painting, checked cell by cell.

#include "tests/controls/hex_view_win32_fixture.h"

namespace corvane {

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
