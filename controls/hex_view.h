#pragma once

// HexView: the hex view's behaviour, free of any window toolkit. A hex dump of a block of bytes, one row per 16
// bytes: the row's address, the bytes in hexadecimal and the same bytes as characters. The caret moves through
// the bytes with the keys and the mouse; a range can be selected, bytes overwritten, inserted and deleted, and
// the selection exchanged with the clipboard. The view works on its own private copy of the bytes.
//
// A face (a Qt widget, a Win32 window class) owns one HexView, hands it the window's input and paints through
// it; the view asks its face for the window's operations through HexViewFace.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace corvane {

// A point or a cell position in the view's client area, in pixels or cells.
struct HexPoint {
    int x = 0;
    int y = 0;
    bool operator==(const HexPoint&) const = default;
};

// The colours a run of cells is drawn in: black on white; the selection (the system's highlight text on its
// highlight colour); the bytes after the selection (the system's window text on its window colour).
enum class HexCellColours { Plain, Selected, AfterSelection };

enum class HexCaretShape { None, Address, Edit };

// The keys the view handles on a key press; every other key is Other.
enum class HexKey { Left, Right, Up, Down, PageUp, PageDown, Home, End, Tab, Insert, Delete, Other };

// Requests of the vertical scroll bar.
enum class HexScrollRequest { LineUp, LineDown, PageUp, PageDown, ThumbTrack, NoChange };

// The edit commands' ids, as a window's command message carries them.
enum HexEditCommand : int {
    kHexEditClear = 57632,
    kHexEditCopy = 57634,
    kHexEditCut = 57635,
    kHexEditPaste = 57637,
    kHexEditSelectAll = 57642,
    kHexEditUndo = 57643,
};

// Where a paint draws: runs of character cells, each character at the left of its own cell of width
// charWidth, on a background that covers the run's cells.
class HexViewCanvas {
public:
    virtual void DrawCells(int x, int y, std::string_view text, HexCellColours colours) = 0;

protected:
    ~HexViewCanvas() = default;
};

// What the view needs of the window that shows it.
class HexViewFace {
public:
    struct CellMetrics {
        int charWidth = 1; // advance of the character "0"
        int lineHeight = 1; // height of the text "0"
    };

    virtual CellMetrics Metrics() = 0;
    virtual int ClientWidth() = 0;
    virtual int ClientHeight() = 0;
    // Paint later; paint now.
    virtual void Invalidate() = 0;
    virtual void RedrawNow() = 0;
    // The caret: a solid block of the given size; creating one replaces the current one.
    virtual void CreateCaret(HexCaretShape shape, int width, int height) = 0;
    virtual void DestroyCaret() = 0;
    virtual void MoveCaret(HexPoint at) = 0;
    virtual void ShowCaret() = 0;
    // The vertical bar's rows 0 .. maximum with a page of `page` rows, at `position`; the horizontal bar's
    // range 0 .. maximum pixels, which never moves the view.
    virtual void SetVerticalBar(int maximum, int page, int position) = 0;
    virtual void SetVerticalBarPosition(int position) = 0;
    virtual void SetHorizontalBar(int maximum) = 0;
    // The mouse: focus, how far the pointer moves with the button down before a press becomes a drag, and
    // keeping the mouse's messages while dragging.
    virtual void TakeFocus() = 0;
    virtual int DragDistance() = 0;
    virtual void CaptureMouse(bool capture) = 0;
    // The clipboard: both formats in one operation, replacing what it held; a paste takes "BinaryData" when
    // offered, else the text up to its terminator. False when it offers neither.
    virtual void PutOnClipboard(std::span<const std::uint8_t> raw, std::string_view text) = 0;
    virtual bool TakeFromClipboard(std::vector<std::uint8_t>& block) = 0;

protected:
    ~HexViewFace() = default;
};

class HexView {
public:
    // Where the caret is. The numbers are part of the view's state as described to its users.
    enum class EditMode { Address = 0, Character = 1, HexHigh = 2, HexLow = 3 };

    explicit HexView(HexViewFace& face);
    ~HexView();

    HexView(const HexView&) = delete;
    HexView& operator=(const HexView&) = delete;

    // Shows a copy of count bytes from bytes; the caller keeps its buffer. A negative count, or no address,
    // shows an empty buffer. The address column counts from firstAddress: where the first byte lives (a
    // firmware image's flash address), 0 for plain offsets.
    void SetData(const std::uint8_t* bytes, std::int32_t count, std::uint32_t firstAddress = 0);

    // Read-only stops every change of the bytes (typing, Backspace, Insert, Delete, Clear, Cut, Paste); moving,
    // selecting and Copy still work. Off by default: the view is editable.
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const { return readOnly; }

    // The bytes as they are now (empty before SetData).
    bool HasData() const { return data != nullptr; }
    // What the address column shows for the first byte.
    std::uint32_t FirstAddress() const { return firstAddress; }
    const std::uint8_t* Bytes() const { return data.get(); }
    std::int32_t Length() const { return length; }
    // For the paint's trace line.
    std::int32_t TopIndex() const { return topIndex; }
    std::int32_t SelectionAnchor() const { return selStart; }

    // Paints the rows that fit into the client area (the canvas is white already); the layout first when it
    // is due. Nothing without a buffer.
    void Paint(HexViewCanvas& canvas);

    // The window's input.
    void OnKeyDown(HexKey key, bool shift, bool ctrl);
    void OnChar(int code, bool ctrl);
    void OnLeftButtonDown(HexPoint point, bool shift);
    void OnMouseMove(HexPoint point, bool leftButtonDown);
    void OnLeftButtonUp();
    // A turn of the wheel in eighths of a degree (a notch is 120), scrolling rowsPerNotch rows a notch.
    void OnWheel(int delta, int rowsPerNotch);
    void OnSetFocus();
    void OnKillFocus();
    void VerticalScroll(HexScrollRequest request, int thumbPosition = 0);
    // An edit command by id; false for an id that is none of them.
    bool OnEditCommand(int id);

    // The edit commands.
    void Clear();
    void Copy();
    void Cut();
    void Paste();
    void SelectAll();
    void Undo();

private:
    // The tests reach the caret, the selection and the layout directly.
    friend class HexEditFixture;
    friend class HexEditLayoutTest;
    friend class HexEditInputTest;
    friend class HexEditEditingTest;
    friend class HexEditClipboardTest;
    friend class HexEditPaintTest;
    friend class HexViewWin32Test;

    // Layout and scroll bars.
    void Layout();
    void UpdateScrollbars();

    // Painting.
    void PaintAddresses(HexViewCanvas& canvas, int bottom) const;
    void PaintColumn(HexViewCanvas& canvas, int bottom, int columnX, int cellCharacters, bool holdsSelection,
        void (*cellText)(std::uint8_t, char*)) const;
    bool HasSelection() const { return selStart != -1; }
    bool InHexColumn() const { return editMode == EditMode::HexHigh || editMode == EditMode::HexLow; }

    // The caret.
    void CreateAddressCaret();
    void CreateEditCaret();
    void CreateCaretForPosition();
    void DestroyCaret();
    void PlaceCaret();

    // Caret and selection.
    void RepositionCaret(std::int32_t address);
    void SetSel(std::int32_t start, std::int32_t end);
    HexPoint CalcPos(int x, int y);
    void Move(int dx, int dy);
    std::int32_t RowStart(std::int32_t address) const;
    void Redraw();

    // Keys and characters.
    void Navigate(HexKey key, bool shift, bool ctrl);
    void OnInsertKey();
    void OnDeleteKey();
    void TypeCharacter(int code);
    void Backspace();

    // Buffer changes.
    bool SelDelete(std::int32_t start, std::int32_t end);
    bool SelInsert(std::int32_t position, std::int32_t count);
    bool OrderedSelection(std::int32_t& start, std::int32_t& end);
    bool ChangeableSelection(std::int32_t& start, std::int32_t& end);

    HexViewFace& face;

    std::unique_ptr<std::uint8_t[]> data;
    std::int32_t length = 0;
    std::uint32_t firstAddress = 0; // shown for index 0 in the address column
    std::int32_t topIndex = 0;
    std::int32_t caretAddress = 0;
    EditMode editMode = EditMode::Address;
    std::int32_t selStart = -1;
    std::int32_t selEnd = -1;
    std::int32_t bytesPerRow = 16;
    std::int32_t linesPerPage = 1;
    bool showAddress = true;
    bool showCharacters = true;
    bool showHex = true;
    bool wideAddress = true;
    bool holdCaretAddress = false;
    bool fitsWithPartialRow = true;
    int lineHeight = 0;
    int charWidth = 0;
    bool layoutDirty = true;
    int hexColumnX = 0;
    int charColumnX = 0;
    int addressColumnX = 0;
    HexPoint caretPos{0, 0};

    // Not part of the view's described state: the drag that a press may start, and the wheel's turn not yet
    // scrolled (in eighths of a degree times rows a notch).
    bool dragPending = false;
    HexPoint dragOrigin;
    bool readOnly = false;
    int wheelRemainder = 0;
};

} // namespace corvane
