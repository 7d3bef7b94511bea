// What the tests of the hex view's Win32 face share: a focused view in a top-level window of the program, the
// window messages of keys, characters and the mouse, the view's picture in a DIB, and the clipboard as another
// program sees it.
#pragma once

#include "controls/hex_view_win32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/controls/hex_view_cases.h"

namespace corvane {

using Bytes = std::vector<std::uint8_t>;
using Mode = HexView::EditMode;

// One user action: a key press (with its modifiers) or a typed character.
struct Action {
    enum Kind { Key, Char } kind;
    // A virtual-key code for Key, a character code for Char; Do puts it in the message's wParam
    // unchanged.
    UINT code;
    bool shift = false;
    bool ctrl = false;
};

inline Action K(UINT key, bool shift = false, bool ctrl = false)
{
    return Action{Action::Key, key, shift, ctrl};
}
// Goes through unsigned char because plain char may be signed: 0xE9 would otherwise widen to
// 0xFFFFFFE9 rather than stay 0xE9.
inline Action C(char character)
{
    return Action{Action::Char, static_cast<UINT>(static_cast<unsigned char>(character))};
}

// HexKey::Other has no virtual key and gives 0.
inline UINT VirtualKey(HexKey key)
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
inline std::vector<Action> Actions(const std::vector<hex_view_cases::Press>& presses)
{
    std::vector<Action> actions;
    for (const hex_view_cases::Press& press : presses) {
        actions.push_back(K(VirtualKey(press.key), press.shift, press.ctrl));
        // Do sends messages straight to the window procedure, so no message loop turns a key down
        // into its WM_CHAR. The character has to follow as an action of its own, with the same
        // modifiers.
        if (press.key == HexKey::Tab)
            actions.push_back(Action{Action::Char, '\t', press.shift, press.ctrl});
    }
    return actions;
}

// Bytes that equal their own index, modulo 256: in a buffer of 1000, byte 999 holds 231.
inline Bytes Counting(int count)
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
    // GDI does not delete a bitmap that is still selected into a device context, so the old one
    // goes back in first.
    ~Picture()
    {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // A copy would delete the same bitmap and device context a second time.
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    HDC Dc() const { return dc; }
    std::uint32_t At(int x, int y) const
    {
        // GDI may batch drawing calls; the flush makes them reach the pixels before memory is read
        // directly.
        GdiFlush();
        // The mask drops the unused fourth byte. The result is 0xRRGGBB, the reverse of a
        // COLORREF: RGB(255, 0, 0) reads here as 0xFF0000. The coordinates are not checked against
        // the size.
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
        // Four bytes a pixel keep each row a multiple of four bytes, so the rows need no padding.
        const DWORD pixelBytes = static_cast<DWORD>(width * height * 4);
        BITMAPFILEHEADER file{};
        file.bfType = 0x4D42; // "BM"
        // The pixels follow the two headers directly: 14 + 40 = 54 bytes in.
        file.bfOffBits = sizeof file + sizeof header;
        file.bfSize = file.bfOffBits + pixelBytes;
        FILE* out = std::fopen(path, "wb");
        if (out == nullptr)
            return false;
        const bool written = std::fwrite(&file, sizeof file, 1, out) == 1
            && std::fwrite(&header, sizeof header, 1, out) == 1 && std::fwrite(pixels, pixelBytes, 1, out) == 1;
        // fclose comes first in the expression so that the file is closed even after a failed
        // write; a failure while closing also counts as not saved.
        return std::fclose(out) == 0 && written;
    }

    const int width;
    const int height;

private:
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    // Memory of the bitmap, valid until the destructor deletes it and never freed separately.
    std::uint32_t* pixels = nullptr;
};

// A test calls Load first, which creates and focuses the view and measures its cells; the other
// helpers rely on that window and those measures. Keys and mouse go in as sent messages, so each
// is handled before the helper returns, and state is read from the view's own fields.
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
        // The key state belongs to the thread, not the window, so a modifier left down would reach
        // the next test.
        SetModifiers(false, false);
        // Null when a test never called Load or the window could not be created.
        if (window != nullptr)
            DestroyWindow(window);
    }

    // A focused view whose client area has room for `rows` whole rows (plus half a row), showing the bytes.
    void Load(const Bytes& bytes, int rows = 10, std::uint32_t firstAddress = 0)
    {
        // The size here is provisional: the final one depends on the font, which can only be asked
        // of an existing window.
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
        // With 10 rows of 16 pixels this is 160 + 8 = 168; the half row makes a partly visible row
        // part of every test.
        const int height = rows * lineHeight + lineHeight / 2;
        // Frame size less client size is what borders and scroll bars take. A 200 wide frame with
        // a 183 wide client needs 17 more, so a 640 wide client asks for 657.
        SetWindowPos(window, nullptr, 0, 0, (frame.right - frame.left) - client.right + width,
            (frame.bottom - frame.top) - client.bottom + height, SWP_NOZORDER | SWP_NOMOVE);
        GetClientRect(window, &client);
        ASSERT_EQ(client.bottom, height);
        SetFocus(window);
        ASSERT_EQ(GetFocus(), window);
        View().SetData(bytes.data(), static_cast<std::int32_t>(bytes.size()), firstAddress);
        Paint(); // lays the view out
        ASSERT_FALSE(View().layoutDirty);
        // CellCentre aims the mouse with the fixture's measures, so they have to agree with those
        // the view lays out by.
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

    // Sets the fields directly, without any input message, and then has the view move its caret to
    // match.
    void Place(int address, Mode mode)
    {
        View().caretAddress = address;
        View().editMode = mode;
        View().RepositionCaret(address);
    }
    // The end is exclusive, and a start above the end is a backward selection: 2, 0 covers bytes 0
    // and 1. -1, -1 means none.
    void Select(int start, int end)
    {
        View().selStart = start;
        View().selEnd = end;
    }

    // Sent key messages do not change the key state, so it is written here for GetKeyState to
    // find; 0x80 is the bit for a key held down. The other keys keep their state because the whole
    // table is read first.
    static void SetModifiers(bool shift, bool ctrl)
    {
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_SHIFT] = shift ? 0x80 : 0;
        keys[VK_CONTROL] = ctrl ? 0x80 : 0;
        SetKeyboardState(keys);
    }

    // The modifiers have to be set before the message is sent and are released after it. The final
    // 1 is the repeat count in lParam.
    void Do(const Action& action)
    {
        SetModifiers(action.shift, action.ctrl);
        SendMessageW(window, action.kind == Action::Key ? WM_KEYDOWN : WM_CHAR, action.code, 1);
        SetModifiers(false, false);
    }

    // In client pixels: with cells of 8 by 16, cell 9 in row 1 gives x = 72 + 4 = 76 and y = 16 +
    // 8 = 24.
    LPARAM CellCentre(int cell, int row) const
    {
        return MAKELPARAM(cell * charWidth + charWidth / 2, row * lineHeight + lineHeight / 2);
    }
    // Modifiers for the mouse travel in the message as MK_SHIFT or MK_CONTROL; the thread's key
    // state is left alone.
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

    // In client coordinates of the window that holds the caret; stays -1, -1 if the call fails.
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
        // The view draws into the picture's device context instead of the screen, so windows
        // covering it make no difference.
        SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(picture->Dc()), PRF_CLIENT);
        return picture;
    }

    static inline HWND host = nullptr;
    HWND window = nullptr;
    int charWidth = 0;
    int lineHeight = 0;
};

// ---------------------------------------------------------------------------------------------------------
// The clipboard, read and written as another program would

inline UINT BinaryDataFormat()
{
    // Registering a name again returns the same number, in any process, so this matches whoever
    // else registers it.
    return RegisterClipboardFormatW(L"BinaryData");
}

// Empty when the clipboard cannot be opened, lacks the format or its block cannot be locked.
inline std::optional<Bytes> ClipboardBlock(UINT format)
{
    if (!OpenClipboard(nullptr))
        return std::nullopt;
    std::optional<Bytes> block;
    if (HANDLE handle = GetClipboardData(format)) {
        const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(handle));
        if (bytes != nullptr) {
            // Copied before the clipboard closes, since the handle stays the clipboard's.
            // GlobalSize can exceed the size asked for at allocation, so extra bytes may follow
            // the data.
            block = Bytes(bytes, bytes + GlobalSize(handle));
            GlobalUnlock(handle);
        }
    }
    CloseClipboard();
    return block;
}

// Replaces everything on the clipboard; an empty list leaves it with no format at all.
inline bool PutOnClipboard(const std::vector<std::pair<UINT, Bytes>>& blocks)
{
    if (!OpenClipboard(nullptr))
        return false;
    EmptyClipboard();
    bool placed = true;
    for (const auto& [format, bytes] : blocks) {
        // The clipboard takes movable blocks only, and owns each one once SetClipboardData
        // succeeds, so it is not freed here.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        std::copy(bytes.begin(), bytes.end(), static_cast<std::uint8_t*>(GlobalLock(block)));
        GlobalUnlock(block);
        placed = placed && SetClipboardData(format, block) != nullptr;
    }
    CloseClipboard();
    return placed;
}

// "0A" gives 30 41, or 30 41 00 when terminated.
inline Bytes Text(std::string_view text, bool terminated)
{
    Bytes bytes(text.begin(), text.end());
    if (terminated)
        bytes.push_back(0);
    return bytes;
}

} // namespace corvane
