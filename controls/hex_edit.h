#pragma once

// HexEdit: a hex dump view and editor for a block of bytes. One row per 16 bytes: the row's address, the bytes
// in hexadecimal and the same bytes as characters. The caret moves through the bytes with the keys and the
// mouse; a range can be selected, bytes overwritten, inserted and deleted, and the selection exchanged with the
// clipboard. The control works on its own private copy of the bytes.

#include <QAbstractScrollArea>
#include <QFont>
#include <QPoint>

#include <cstdint>
#include <memory>

class QPainter;

namespace corvane {

class HexEdit : public QAbstractScrollArea {
    Q_OBJECT

public:
    // Where the caret is. The numbers are part of the control's state as described to its users.
    enum class EditMode { Address = 0, Character = 1, HexHigh = 2, HexLow = 3 };

    // Clipboard format of the raw selected bytes (our own name for "BinaryData").
    static constexpr const char* kBinaryDataMimeType = "application/x-corvane-binarydata";

    explicit HexEdit(QWidget* parent = nullptr);
    ~HexEdit() override;

    HexEdit(const HexEdit&) = delete;
    HexEdit& operator=(const HexEdit&) = delete;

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

public slots:
    // The edit commands.
    void Clear();
    void Copy();
    void Cut();
    void Paste();
    void SelectAll();
    void Undo();

protected:
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The tests reach the caret, the selection and the layout directly.
    friend class HexEditFixture;
    friend class HexEditLayoutTest;
    friend class HexEditInputTest;
    friend class HexEditEditingTest;
    friend class HexEditClipboardTest;
    friend class HexEditPaintTest;

    // Requests of the vertical scroll bar.
    enum class ScrollRequest { LineUp, LineDown, PageUp, PageDown, ThumbTrack, NoChange };
    enum class CaretShape { None, Address, Edit };

    // Layout and scroll bars.
    void Layout();
    void UpdateScrollbars();
    void VerticalScroll(ScrollRequest request, int thumbPosition = 0);
    void OnVerticalBarAction(int action);
    void OnHorizontalBarAction(int action);
    void SetVerticalBarPosition(int position);

    // Painting.
    void PaintAddresses(QPainter& painter, int bottom) const;
    void PaintHex(QPainter& painter, int bottom) const;
    void PaintCharacters(QPainter& painter, int bottom) const;
    void PaintColumn(QPainter& painter, int bottom, int columnX, int cellCharacters, bool holdsSelection,
        QString (*cellText)(std::uint8_t)) const;
    void PaintCaret(QPainter& painter) const;
    void DrawCells(QPainter& painter, int x, int y, const QString& text, const QColor& textColour,
        const QColor& backgroundColour) const;
    bool HasSelection() const { return selStart != -1; }
    bool InHexColumn() const { return editMode == EditMode::HexHigh || editMode == EditMode::HexLow; }

    // The caret, drawn by the control itself.
    void CreateAddressCaret();
    void CreateEditCaret();
    void CreateCaretForPosition();
    void DestroyCaret();
    void ShowCaret();

    // Caret and selection.
    void RepositionCaret(std::int32_t address);
    void SetSel(std::int32_t start, std::int32_t end);
    QPoint CalcPos(int x, int y);
    void Move(int dx, int dy);
    std::int32_t RowStart(std::int32_t address) const;
    void Redraw();

    // Keys and characters.
    void OnKeyDown(int key, bool shift, bool ctrl);
    void Navigate(int key, bool shift, bool ctrl);
    void OnInsertKey();
    void OnDeleteKey();
    void OnChar(int code, bool ctrl);
    void TypeCharacter(int code);
    void Backspace();

    // Buffer changes.
    bool SelDelete(std::int32_t start, std::int32_t end);
    bool SelInsert(std::int32_t position, std::int32_t count);
    bool OrderedSelection(std::int32_t& start, std::int32_t& end);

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
    QFont font;
    int lineHeight = 0;
    int charWidth = 0;
    bool layoutDirty = true;
    int hexColumnX = 0;
    int charColumnX = 0;
    int addressColumnX = 0;
    QPoint caretPos{0, 0};

    // Not part of the view's described state: how this platform realises the caret, the drag start and
    // the scroll bars.
    CaretShape caretShape = CaretShape::None;
    bool caretShown = false;
    bool dragPending = false;
    QPoint dragOrigin;
    bool settingScrollBars = false;
    bool readOnly = false;
    int wheelRemainder = 0; // the wheel's turn not yet scrolled, in eighths of a degree times rows a notch
};

} // namespace corvane
