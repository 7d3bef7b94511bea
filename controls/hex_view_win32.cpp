// The hex view's Win32 face: the window procedure hands the view its messages, paints it off screen with GDI,
// and gives it the system caret, the scroll bars and the clipboard.
#include "controls/hex_view_win32.h"

#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace corvane {

namespace {

// The window's extra bytes hold the address of its HexViewWindow.
constexpr int kWindowSlot = 0;

// The view's font: "Courier New", 16 logical units high, normal weight, the ANSI character set; where nothing
// fixed-pitch stands for that name (Wine without the font), the system's fixed-pitch face in its place.
HFONT CreateFontOfPitch(const wchar_t* face, BYTE pitchAndFamily)
{
    // A positive height asks GDI for a cell height, the internal leading included; a negative one
    // would ask for the height of the characters alone.
    return CreateFontW(16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, pitchAndFamily, face);
}

// Measures the face GDI really picked, which can differ from the one asked for. When it cannot be
// measured the answer is true, so CreateViewFont keeps the font it has.
bool IsFixedPitch(HFONT font)
{
    HDC dc = GetDC(nullptr);
    if (dc == nullptr)
        return true;
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    const bool measured = GetTextMetricsW(dc, &metrics) != FALSE;
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    // The bit is named the other way round: set for a variable pitch.
    return !measured || (metrics.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0;
}

HFONT CreateViewFont()
{
    HFONT font = CreateFontOfPitch(L"Courier New", DEFAULT_PITCH);
    if (font != nullptr && IsFixedPitch(font))
        return font;
    // Without a face name GDI chooses by pitch and family. If this fails too, the first font is
    // returned even though its pitch varies, or null when there was none.
    HFONT fixed = CreateFontOfPitch(nullptr, FIXED_PITCH | FF_MODERN);
    if (fixed == nullptr)
        return font;
    if (font != nullptr)
        DeleteObject(font);
    return fixed;
}

HexKey KeyOf(WPARAM key)
{
    switch (key) {
    case VK_LEFT:
        return HexKey::Left;
    case VK_RIGHT:
        return HexKey::Right;
    case VK_UP:
        return HexKey::Up;
    case VK_DOWN:
        return HexKey::Down;
    case VK_PRIOR:
        return HexKey::PageUp;
    case VK_NEXT:
        return HexKey::PageDown;
    case VK_HOME:
        return HexKey::Home;
    case VK_END:
        return HexKey::End;
    case VK_TAB:
        return HexKey::Tab;
    case VK_INSERT:
        return HexKey::Insert;
    case VK_DELETE:
        return HexKey::Delete;
    default:
        // Typed characters arrive separately as WM_CHAR, so OnKeyDown has nothing to do for these
        // keys.
        return HexKey::Other;
    }
}

bool KeyDown(int key)
{
    // The high bit of the SHORT marks a key that is down, which makes the value negative. The low
    // bit is only the toggle state and must not count.
    return GetKeyState(key) < 0;
}

HexPoint PointOf(LPARAM lParam)
{
    // The coordinates are signed: during a captured drag the pointer can be above or left of the
    // client area. Read as an unsigned word, a y of -5 would be 65531, and OnMouseMove would
    // scroll down instead of up.
    return HexPoint{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

// The view's runs of cells with GDI: each character placed at the left of its own cell, on an opaque
// background that covers the run's cells.
class GdiCanvas final : public HexViewCanvas {
public:
    GdiCanvas(HDC dc, int charWidth, int lineHeight) : dc(dc), charWidth(charWidth), lineHeight(lineHeight) { }

    void DrawCells(int x, int y, std::string_view text, HexCellColours colours) override
    {
        COLORREF foreground = RGB(0, 0, 0);
        COLORREF background = RGB(255, 255, 255);
        if (colours == HexCellColours::Selected) {
            foreground = GetSysColor(COLOR_HIGHLIGHTTEXT);
            background = GetSysColor(COLOR_HIGHLIGHT);
        } else if (colours == HexCellColours::AfterSelection) {
            foreground = GetSysColor(COLOR_WINDOWTEXT);
            background = GetSysColor(COLOR_WINDOW);
        }
        SetTextColor(dc, foreground);
        SetBkColor(dc, background);
        // The view's texts are plain ASCII, so widening each char gives the same character without
        // a code page conversion.
        const std::wstring wide(text.begin(), text.end());
        // Fixed advances keep the columns on the view's grid whatever widths the font has for
        // single characters.
        const std::vector<INT> advances(wide.size(), charWidth);
        // Three characters of width 8 at x 16 cover 16 up to, but not including, 40, so
        // neighbouring runs meet without a gap or an overlap.
        const RECT cells{x, y, x + static_cast<int>(wide.size()) * charWidth, y + lineHeight};
        ExtTextOutW(
            dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &cells, wide.c_str(), static_cast<UINT>(wide.size()), advances.data());
    }

private:
    HDC dc;
    int charWidth;
    int lineHeight;
};

class HexViewWindow final : private HexViewFace {
public:
    explicit HexViewWindow(HWND window) : window(window), font(CreateViewFont()) { }
    ~HexViewWindow()
    {
        DestroyCaret();
        // The font can be deleted here because Paint and Metrics both select it out of their
        // device contexts before they return.
        DeleteObject(font);
    }

    HexViewWindow(const HexViewWindow&) = delete;
    HexViewWindow& operator=(const HexViewWindow&) = delete;

    HexView& View() { return view; }
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

private:
    void Paint(HDC target);
    void Scroll(WPARAM request);

    CellMetrics Metrics() override;
    int ClientWidth() override;
    int ClientHeight() override;
    void Invalidate() override;
    void RedrawNow() override;
    void CreateCaret(HexCaretShape shape, int width, int height) override;
    void DestroyCaret() override;
    void MoveCaret(HexPoint at) override;
    void ShowCaret() override;
    void SetVerticalBar(int maximum, int page, int position) override;
    void SetVerticalBarPosition(int position) override;
    void SetHorizontalBar(int maximum) override;
    void TakeFocus() override;
    int DragDistance() override;
    void CaptureMouse(bool capture) override;
    void PutOnClipboard(std::span<const std::uint8_t> raw, std::string_view text) override;
    bool TakeFromClipboard(std::vector<std::uint8_t>& block) override;

    HWND window;
    HFONT font;
    // Declared after the window and the font, so both are set by the time the view is built with a
    // reference to this object.
    HexView view{*this};
    // The system caret is the focused window's: the view holds it only while it has the focus.
    bool ownsCaret = false;
};

// Turns messages into calls on the view. A message answered here returns at once; one that breaks
// out of the switch, such as an unknown WM_COMMAND, goes on to DefWindowProcW.
LRESULT HexViewWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // BeginPaint also validates the update region; without it Windows would keep sending
        // WM_PAINT.
        HDC dc = BeginPaint(window, &paint);
        Paint(dc);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_PRINTCLIENT:
        // The caller supplies the device context in wParam, so there is no update region to begin
        // or end.
        Paint(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_ERASEBKGND:
        return 1; // the paint covers the whole area
    case WM_VSCROLL:
        Scroll(wParam);
        return 0;
    case WM_HSCROLL:
        return 0; // the horizontal bar never moves the view
    case WM_GETDLGCODE:
        // In a dialog this keeps Tab, the arrows and Enter from being taken for moving between
        // controls; the view needs Tab to change columns.
        return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
        view.OnKeyDown(KeyOf(wParam), KeyDown(VK_SHIFT), KeyDown(VK_CONTROL));
        return 0;
    case WM_CHAR:
        // Ctrl is passed on because Ctrl+C arrives as character 3, and OnChar treats the control
        // codes as commands only while Ctrl is down.
        view.OnChar(static_cast<int>(wParam), KeyDown(VK_CONTROL));
        return 0;
    case WM_LBUTTONDOWN:
        view.OnLeftButtonDown(PointOf(lParam), (wParam & MK_SHIFT) != 0);
        return 0;
    case WM_MOUSEMOVE:
        view.OnMouseMove(PointOf(lParam), (wParam & MK_LBUTTON) != 0);
        return 0;
    case WM_LBUTTONUP:
        view.OnLeftButtonUp();
        return 0;
    case WM_LBUTTONDBLCLK:
    case WM_CONTEXTMENU:
        return 0;
    case WM_MOUSEWHEEL: {
        // Stays at 3 rows if the system setting cannot be read.
        UINT rowsPerNotch = 3;
        SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &rowsPerNotch, 0);
        // The setting for scrolling by whole pages is the largest UINT, which would turn into -1
        // as an int and reverse the wheel. The limit makes it 100 rows a notch.
        view.OnWheel(GET_WHEEL_DELTA_WPARAM(wParam), static_cast<int>(std::min<UINT>(rowsPerNotch, 100)));
        return 0;
    }
    case WM_SETFOCUS:
        view.OnSetFocus();
        return 0;
    case WM_KILLFOCUS:
        view.OnKillFocus();
        return 0;
    case WM_COMMAND:
        if (view.OnEditCommand(LOWORD(wParam)))
            return 0;
        break;
    case WM_COPY:
        view.Copy();
        return 0;
    case WM_CUT:
        view.Cut();
        return 0;
    case WM_PASTE:
        view.Paste();
        return 0;
    case WM_CLEAR:
        view.Clear();
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font);
    case WM_SETFONT:
        return 0; // the view keeps its own font
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Off screen: a bitmap the size of the client area, filled white, copied to the target in one block.
void HexViewWindow::Paint(HDC target)
{
    RECT client;
    GetClientRect(window, &client);
    // The client area of a minimized window is empty; the bitmap still gets at least one pixel
    // each way.
    const int width = std::max<int>(1, client.right);
    const int height = std::max<int>(1, client.bottom);
    HDC dc = CreateCompatibleDC(target);
    // Made to match the target, not the new memory context: that one starts with a monochrome
    // bitmap selected, and a bitmap compatible with it would have no colours.
    HBITMAP bitmap = CreateCompatibleBitmap(target, width, height);
    // Either one may have failed alone, so each is released only if it exists, and this paint
    // draws nothing.
    if (dc == nullptr || bitmap == nullptr) {
        if (bitmap != nullptr)
            DeleteObject(bitmap);
        if (dc != nullptr)
            DeleteDC(dc);
        return;
    }
    // The previous objects are kept so they can be selected back at the end: a bitmap still
    // selected into a context cannot be deleted.
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, font);
    const RECT all{0, 0, width, height};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(dc, OPAQUE);
    // Measured with the same font that is selected above, so the canvas's cell size fits the
    // characters it draws.
    const CellMetrics metrics = Metrics();
    GdiCanvas canvas(dc, metrics.charWidth, metrics.lineHeight);
    view.Paint(canvas);
    BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

void HexViewWindow::Scroll(WPARAM request)
{
    switch (LOWORD(request)) {
    case SB_LINEUP:
        view.VerticalScroll(HexScrollRequest::LineUp);
        break;
    case SB_LINEDOWN:
        view.VerticalScroll(HexScrollRequest::LineDown);
        break;
    case SB_PAGEUP:
        view.VerticalScroll(HexScrollRequest::PageUp);
        break;
    case SB_PAGEDOWN:
        view.VerticalScroll(HexScrollRequest::PageDown);
        break;
    case SB_THUMBTRACK: {
        // The 32-bit track position, not the message's 16 bits.
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_TRACKPOS;
        GetScrollInfo(window, SB_VERT, &info);
        // A track position of 70000 would come through the message's 16 bits as 4464.
        view.VerticalScroll(HexScrollRequest::ThumbTrack, info.nTrackPos);
        break;
    }
    default:
        // The end of a scroll and the release of the thumb land here too; the view has already
        // followed the thumb through SB_THUMBTRACK.
        view.VerticalScroll(HexScrollRequest::NoChange);
        break;
    }
}

// ---------------------------------------------------------------------------------------------------------
// What the view asks of the window

HexViewFace::CellMetrics HexViewWindow::Metrics()
{
    // Keeps the default values of CellMetrics when there is no device context or the measurement
    // fails.
    CellMetrics metrics;
    HDC dc = GetDC(window);
    if (dc == nullptr)
        return metrics;
    HGDIOBJ old = SelectObject(dc, font);
    SIZE zero{};
    // One digit is enough: in a fixed-pitch font its width is that of every character, and the
    // extent's height is the height of a row.
    if (GetTextExtentPoint32W(dc, L"0", 1, &zero))
        metrics = CellMetrics{static_cast<int>(zero.cx), static_cast<int>(zero.cy)};
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return metrics;
}

int HexViewWindow::ClientWidth()
{
    RECT client{};
    GetClientRect(window, &client);
    // A client rectangle starts at 0, 0, so its right edge is the width.
    return client.right;
}

int HexViewWindow::ClientHeight()
{
    RECT client{};
    GetClientRect(window, &client);
    return client.bottom;
}

void HexViewWindow::Invalidate()
{
    // Only marks the area for a later WM_PAINT. No erasing is asked for, since Paint fills the
    // background itself.
    InvalidateRect(window, nullptr, FALSE);
}

void HexViewWindow::RedrawNow()
{
    // The paint runs inside this call, so the view's bytes, selection and caret must be consistent
    // before it is made.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void HexViewWindow::CreateCaret(HexCaretShape, int width, int height)
{
    // The old caret goes before the focus is checked, so a window without the focus ends up with
    // none. The shape is not needed, as width and height already describe the caret.
    DestroyCaret();
    if (GetFocus() != window)
        return;
    // The leading colons matter: without them the name would find this class's own method. A new
    // caret starts hidden and appears only after ShowCaret.
    ownsCaret = ::CreateCaret(window, nullptr, width, height) != FALSE;
}

void HexViewWindow::DestroyCaret()
{
    // Windows has one caret for each message queue, so it is destroyed only if this view made it.
    // The flag also makes repeated calls harmless.
    if (ownsCaret)
        ::DestroyCaret();
    ownsCaret = false;
}

void HexViewWindow::MoveCaret(HexPoint at)
{
    if (ownsCaret)
        SetCaretPos(at.x, at.y);
}

void HexViewWindow::ShowCaret()
{
    if (ownsCaret)
        ::ShowCaret(window);
}

// Kept visible but disabled when nothing can scroll; enabled explicitly when the rows exceed the page.
void HexViewWindow::SetVerticalBar(int maximum, int page, int position)
{
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    // The maximum is inclusive and the page takes part of the range: with a maximum of 99 and a
    // page of 10 the thumb stops at 90.
    info.nMax = std::max(0, maximum);
    info.nPage = static_cast<UINT>(std::max(0, page));
    info.nPos = position;
    SetScrollInfo(window, SB_VERT, &info, TRUE);
    if (maximum > page)
        EnableScrollBar(window, SB_VERT, ESB_ENABLE_BOTH);
}

void HexViewWindow::SetVerticalBarPosition(int position)
{
    // Moves the thumb and keeps the range and page set before. It sends no WM_VSCROLL, so the view
    // is not called back.
    SetScrollPos(window, SB_VERT, position, TRUE);
}

void HexViewWindow::SetHorizontalBar(int maximum)
{
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = maximum;
    // With a page of 1 and no SIF_DISABLENOSCROLL, a maximum of 0 leaves nothing to scroll and
    // Windows hides the bar.
    info.nPage = 1;
    info.nPos = 0;
    SetScrollInfo(window, SB_HORZ, &info, TRUE);
}

void HexViewWindow::TakeFocus()
{
    // WM_SETFOCUS is handled before this returns, so OnLeftButtonDown can create its caret
    // straight afterwards.
    SetFocus(window);
}

int HexViewWindow::DragDistance()
{
    // At least 1, because OnMouseMove starts a drag once the distance moved is not below this
    // value; with 0, a move message at the very point of the press would start one.
    return std::max(1, GetSystemMetrics(SM_CXDRAG));
}

void HexViewWindow::CaptureMouse(bool capture)
{
    if (capture) {
        // Keeps mouse messages coming while the pointer is outside the window, which is what lets
        // a drag scroll the view.
        SetCapture(window);
    } else if (GetCapture() == window) {
        // Reached only while this window holds the capture, so another window's capture is left
        // alone.
        ReleaseCapture();
    }
}

// A movable global block holding the bytes, with room for `extra` zero bytes after them.
HGLOBAL GlobalBlock(const void* bytes, std::size_t size, std::size_t extra)
{
    // The clipboard requires movable memory. The zero fill supplies the terminator when `extra` is
    // 1. The caller owns the block it gets back.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size + extra);
    if (block == nullptr)
        return nullptr;
    void* memory = GlobalLock(block);
    if (memory == nullptr) {
        GlobalFree(block);
        return nullptr;
    }
    // An empty range may have a null pointer, which memcpy must not be given even for zero bytes.
    if (size > 0)
        std::memcpy(memory, bytes, size);
    GlobalUnlock(block);
    return block;
}

void HexViewWindow::PutOnClipboard(std::span<const std::uint8_t> raw, std::string_view text)
{
    // Registering a name again gives the same format number throughout the session, so copying and
    // pasting agree on it across processes.
    const UINT binaryData = RegisterClipboardFormatW(kBinaryDataFormatName);
    // Both blocks are made before the clipboard is opened, so a failed allocation leaves its old
    // content in place.
    HGLOBAL rawBlock = GlobalBlock(raw.data(), raw.size(), 0);
    HGLOBAL textBlock = GlobalBlock(text.data(), text.size(), 1);
    if (binaryData != 0 && rawBlock != nullptr && textBlock != nullptr && OpenClipboard(window)) {
        // Besides clearing the old formats this makes the window the clipboard's owner, so it has
        // to come before the data is set.
        EmptyClipboard();
        if (SetClipboardData(binaryData, rawBlock) != nullptr)
            rawBlock = nullptr; // the clipboard owns it now
        if (SetClipboardData(CF_TEXT, textBlock) != nullptr)
            textBlock = nullptr;
        CloseClipboard();
    }
    // Whatever the clipboard did not take is still ours, also when it could not be opened, and is
    // freed here.
    if (rawBlock != nullptr)
        GlobalFree(rawBlock);
    if (textBlock != nullptr)
        GlobalFree(textBlock);
}

// "BinaryData" as the clipboard's block size gives it; else the text up to its terminator (the terminator is
// not a byte of the text).
bool HexViewWindow::TakeFromClipboard(std::vector<std::uint8_t>& block)
{
    const UINT binaryData = RegisterClipboardFormatW(kBinaryDataFormatName);
    if (!OpenClipboard(window))
        return false;
    bool taken = false;
    const bool raw = binaryData != 0 && IsClipboardFormatAvailable(binaryData);
    HANDLE handle = raw                       ? GetClipboardData(binaryData)
        : IsClipboardFormatAvailable(CF_TEXT) ? GetClipboardData(CF_TEXT)
                                              : nullptr;
    if (handle != nullptr) {
        // The handle stays the clipboard's: it is locked and copied before CloseClipboard, and
        // never freed here.
        const std::size_t size = GlobalSize(handle);
        const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(handle));
        if (bytes != nullptr) {
            // The search for the terminator ends at the block's size, so text without one is taken
            // whole. "AB" and its zero in a block of 16 bytes give 2 bytes.
            const std::size_t used = raw ? size : static_cast<std::size_t>(std::find(bytes, bytes + size, 0) - bytes);
            block.assign(bytes, bytes + used);
            GlobalUnlock(handle);
            // Set for an empty block as well: Paste then inserts nothing, but still deletes the
            // selection if there is one.
            taken = true;
        }
    }
    CloseClipboard();
    return taken;
}

LRESULT CALLBACK HexViewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The extra bytes start as zero, so messages that come before WM_NCCREATE find null here and
    // get the default handling.
    auto* view = reinterpret_cast<HexViewWindow*>(GetWindowLongPtrW(window, kWindowSlot));
    if (message == WM_NCCREATE) {
        view = new (std::nothrow) HexViewWindow(window);
        // Refusing WM_NCCREATE makes the window's creation fail.
        if (view == nullptr)
            return FALSE;
        // Stored before the message goes on to Handle, which passes WM_NCCREATE to DefWindowProcW;
        // later messages find the object through this slot.
        SetWindowLongPtrW(window, kWindowSlot, reinterpret_cast<LONG_PTR>(view));
    }
    if (view == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // Emptied before the delete, so neither a message arriving from now on nor HexViewOf can
        // reach the object while it goes away.
        SetWindowLongPtrW(window, kWindowSlot, 0);
        delete view;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return view->Handle(message, wParam, lParam);
}

} // namespace

bool RegisterHexViewClass(HINSTANCE instance)
{
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    // An earlier registration counts as success, so this may be called more than once.
    if (GetClassInfoExW(instance, kHexViewClassName, &existing))
        return true;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // A change of size repaints the whole view. As CS_DBLCLKS is not set, the second press of a
    // double click arrives as an ordinary WM_LBUTTONDOWN.
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &HexViewProcedure;
    // Room for the one pointer that kWindowSlot addresses; SetWindowLongPtrW would fail without
    // it.
    windowClass.cbWndExtra = sizeof(LONG_PTR);
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_IBEAM));
    // No background brush: the off-screen paint covers the whole area, and erasing first would
    // flicker.
    windowClass.hbrBackground = nullptr;
    windowClass.lpszClassName = kHexViewClassName;
    return RegisterClassExW(&windowClass) != 0;
}

HexView* HexViewOf(HWND window)
{
    wchar_t className[64] = {};
    // The class is checked before the slot is read, because the extra bytes of another class's
    // window would not hold a HexViewWindow.
    if (window == nullptr || GetClassNameW(window, className, 64) == 0
        || std::wcscmp(className, kHexViewClassName) != 0) {
        return nullptr;
    }
    auto* view = reinterpret_cast<HexViewWindow*>(GetWindowLongPtrW(window, kWindowSlot));
    // Null once WM_NCDESTROY has been handled. The view belongs to its window: callers must not
    // delete it or keep the pointer beyond the window's life.
    return view != nullptr ? &view->View() : nullptr;
}

} // namespace corvane
