#pragma once

// HexEdit: the hex view's Qt face. A scroll area whose viewport shows a HexView (the behaviour, in
// hex_view.h): it hands the view its keys, mouse, wheel, focus and scroll bar requests, paints through it, draws
// the caret itself and keeps the clipboard in two formats (the raw bytes and text).

#include <QAbstractScrollArea>
#include <QFont>
#include <QPoint>

#include <cstdint>

#include "controls/hex_view.h"

class QPainter;

namespace corvane {

class HexEdit : public QAbstractScrollArea, private HexViewFace {
    Q_OBJECT

public:
    using EditMode = HexView::EditMode;
    using CaretShape = HexCaretShape;

    // Clipboard format of the raw selected bytes (our own name for "BinaryData").
    static constexpr const char* kBinaryDataMimeType = "application/x-corvane-binarydata";

    explicit HexEdit(QWidget* parent = nullptr);
    ~HexEdit() override;

    HexEdit(const HexEdit&) = delete;
    HexEdit& operator=(const HexEdit&) = delete;

    // The behaviour behind the widget.
    HexView& View() { return core; }
    const HexView& View() const { return core; }

    // Shortcuts to the view's operations (hex_view.h).
    void SetData(const std::uint8_t* bytes, std::int32_t count, std::uint32_t firstAddress = 0)
    {
        core.SetData(bytes, count, firstAddress);
    }
    void SetReadOnly(bool readOnly) { core.SetReadOnly(readOnly); }
    bool IsReadOnly() const { return core.IsReadOnly(); }
    bool HasData() const { return core.HasData(); }
    std::uint32_t FirstAddress() const { return core.FirstAddress(); }
    const std::uint8_t* Bytes() const { return core.Bytes(); }
    std::int32_t Length() const { return core.Length(); }

public slots:
    // The edit commands.
    void Clear() { core.Clear(); }
    void Copy() { core.Copy(); }
    void Cut() { core.Cut(); }
    void Paste() { core.Paste(); }
    void SelectAll() { core.SelectAll(); }
    void Undo() { core.Undo(); }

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
    // The tests reach the font and the caret directly.
    friend class HexEditFixture;
    friend class HexEditLayoutTest;
    friend class HexEditInputTest;
    friend class HexEditEditingTest;
    friend class HexEditClipboardTest;
    friend class HexEditPaintTest;

    // HexViewFace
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

    void OnVerticalBarAction(int action);
    void OnHorizontalBarAction(int action);
    void PaintCaret(QPainter& painter) const;

    QFont font;
    HexView core{*this};

    // The caret, drawn by the widget itself as an inverted block while it has the focus.
    CaretShape caretShape = CaretShape::None;
    QSize caretSize;
    QPoint caretAt;
    bool caretShown = false;
    bool settingScrollBars = false;
};

} // namespace corvane
