// The hex view's data, layout, scroll bars, caret and positions. Painting is in hex_view_paint.cpp, keys and
// the mouse in hex_view_input.cpp, buffer changes and the edit commands in hex_view_editing.cpp.
#include "controls/hex_view.h"

#include <algorithm>
#include <new>
#include <utility>

namespace corvane {

namespace {

// Rounds towards minus infinity, so addresses above the top row land on negative rows.
int FloorDiv(int value, int divisor)
{
    int quotient = value / divisor;
    // C++ division truncates towards zero, so the quotient is one too high only when there is a
    // remainder and the signs differ: -3 / 16 gives 0 and becomes -1, while -16 / 16 is already
    // exact at -1.
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0)))
        --quotient;
    return quotient;
}

} // namespace

HexView::HexView(HexViewFace& windowFace) : face(windowFace)
{
}

HexView::~HexView() = default;

void HexView::SetData(const std::uint8_t* bytes, std::int32_t count, std::uint32_t firstAddressShown)
{
    // An empty buffer is still allocated for a zero count, so data is non-null afterwards and the
    // view counts as having data.
    if (bytes == nullptr || count < 0)
        count = 0;
    // The allocation reports failure as null instead of throwing. Returning here leaves the
    // previous bytes, caret and selection untouched.
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[count]());
    if (!buffer)
        return;
    std::copy_n(bytes, count, buffer.get());
    // The old buffer is released only after the copy is finished, so bytes may point into the
    // buffer shown until now.
    data = std::move(buffer);
    length = count;
    firstAddress = firstAddressShown;
    caretAddress = 0;
    caretPos = HexPoint{0, 0};
    editMode = EditMode::HexHigh;
    topIndex = 0;
    layoutDirty = true;
    // A start of -1 means no selection. This call comes last because it redraws at once, and that
    // paint needs the new buffer, topIndex and layoutDirty in place.
    SetSel(-1, -1);
}

void HexView::SetReadOnly(bool readOnlyView)
{
    readOnly = readOnlyView;
}

// ---------------------------------------------------------------------------------------------------------
// Layout and scroll bars

void HexView::Layout()
{
    const HexViewFace::CellMetrics metrics = face.Metrics();
    // Both sizes are kept at 1 or more because they are used as divisors, here and in CalcPos.
    charWidth = std::max(1, metrics.charWidth);
    lineHeight = std::max(1, metrics.lineHeight);
    // The address takes 8 or 4 digits plus one blank cell. With charWidth 8, wide addresses and 16
    // bytes per row, hexColumnX is 72 and charColumnX is 72 + 3 * 16 * 8 = 456.
    const int addressWidth = showAddress ? (wideAddress ? 9 : 5) * charWidth : 0;
    hexColumnX = addressWidth;
    charColumnX = addressWidth + (showHex ? 3 * bytesPerRow * charWidth : 0);

    linesPerPage = face.ClientHeight() / lineHeight;
    fitsWithPartialRow = false;
    if (linesPerPage * bytesPerRow > length) {
        linesPerPage = (length + bytesPerRow / 2) / bytesPerRow;
        if (length % bytesPerRow != 0) {
            fitsWithPartialRow = true;
            linesPerPage += 1;
        }
    }
    layoutDirty = false;
    UpdateScrollbars();
}

void HexView::UpdateScrollbars()
{
    // The bar counts in rows while topIndex and length count in bytes, hence the divisions: 256
    // bytes give a maximum of 15.
    face.SetVerticalBar(length / bytesPerRow - 1, linesPerPage, topIndex / bytesPerRow);
    const int cells = (showAddress ? (wideAddress ? 8 : 4) : 0) + (showHex ? 3 * bytesPerRow : 0)
        + (showCharacters ? bytesPerRow : 0);
    face.SetHorizontalBar(cells * charWidth);
}

void HexView::VerticalScroll(HexScrollRequest request, int thumbPosition)
{
    if (!data)
        return;
    const std::int32_t old = topIndex;
    const std::int32_t page = linesPerPage * bytesPerRow;
    // Negative when a page holds more than the data, which makes LineDown and PageDown do nothing.
    const std::int32_t lastTop = length - page;
    switch (request) {
    case HexScrollRequest::LineUp:
        if (topIndex > 0) {
            topIndex = std::max(0, topIndex - bytesPerRow);
            Redraw();
        }
        break;
    case HexScrollRequest::LineDown:
        if (topIndex < lastTop) {
            topIndex += bytesPerRow;
            Redraw();
        }
        break;
    case HexScrollRequest::PageUp:
        if (topIndex > 0) {
            topIndex = std::max(0, topIndex - page);
            Redraw();
        }
        break;
    case HexScrollRequest::PageDown:
        if (topIndex < lastTop) {
            topIndex = std::min(topIndex + page, lastTop);
            Redraw();
        }
        break;
    case HexScrollRequest::ThumbTrack:
        // The thumb position is a row number, so row 3 puts byte 48 at the top.
        topIndex = std::max(0, thumbPosition * bytesPerRow);
        Redraw();
        break;
    case HexScrollRequest::NoChange:
        break;
    }
    face.SetVerticalBarPosition(topIndex / bytesPerRow);
    // The caret normally travels with the view and keeps its place on the screen: scrolling from 0
    // to 16 takes it from byte 5 to byte 21. Move sets holdCaretAddress because it has already
    // chosen the address.
    if (!holdCaretAddress)
        caretAddress += topIndex - old;
    RepositionCaret(caretAddress);
}

// ---------------------------------------------------------------------------------------------------------
// The caret

void HexView::CreateAddressCaret()
{
    DestroyCaret();
    face.CreateCaret(HexCaretShape::Address, (wideAddress ? 8 : 4) * charWidth, lineHeight);
}

void HexView::CreateEditCaret()
{
    DestroyCaret();
    face.CreateCaret(HexCaretShape::Edit, charWidth, lineHeight);
}

void HexView::CreateCaretForPosition()
{
    // The shape follows from caretPos, not from editMode. With addresses shown, x 0 can only be
    // the address column, as the others start further right.
    if (caretPos.x == 0 && showAddress) {
        CreateAddressCaret();
    } else {
        CreateEditCaret();
    }
}

void HexView::DestroyCaret()
{
    face.DestroyCaret();
}

// Shows the caret at caretPos.
void HexView::PlaceCaret()
{
    face.MoveCaret(caretPos);
    face.ShowCaret();
}

void HexView::RepositionCaret(std::int32_t address)
{
    const std::int32_t offset = address - topIndex;
    const std::int32_t row = FloorDiv(offset, bytesPerRow);
    // Flooring the row keeps the column within 0 to 15 even above the top row: offset -3 gives row
    // -1 and column 13.
    const std::int32_t column = offset - row * bytesPerRow;
    int x = 0;
    switch (editMode) {
    case EditMode::Address:
        CreateAddressCaret();
        x = 0;
        break;
    case EditMode::Character:
        CreateEditCaret();
        x = charColumnX + column * charWidth;
        break;
    case EditMode::HexHigh:
        CreateEditCaret();
        // A byte takes three cells: high digit, low digit, blank. With charWidth 8 and hexColumnX
        // 72, column 5 lands at x 192, and its low digit at 200.
        x = hexColumnX + 3 * charWidth * column;
        break;
    case EditMode::HexLow:
        CreateEditCaret();
        x = hexColumnX + 3 * charWidth * column + charWidth;
        break;
    }
    caretPos = HexPoint{x, row * lineHeight};
    // Outside the client area the caret is neither moved nor shown, but caretPos still records the
    // computed place.
    if (caretPos.x >= 0 && caretPos.y >= 0 && caretPos.x < face.ClientWidth() && caretPos.y < face.ClientHeight())
        PlaceCaret();
}

void HexView::SetSel(std::int32_t start, std::int32_t end)
{
    DestroyCaret();
    selStart = start;
    selEnd = end;
    // The paint runs between destroying and recreating the caret, and after both ends are stored,
    // so it draws the new selection with no caret over it.
    face.RedrawNow();
    CreateCaretForPosition();
    PlaceCaret();
}

// ---------------------------------------------------------------------------------------------------------
// Positions and caret movement

HexPoint HexView::CalcPos(int x, int y)
{
    // Both are 0 until the first Layout, and dividing by them would fail. Returning -1, -1 leaves
    // caretAddress and editMode as they were.
    if (lineHeight <= 0 || charWidth <= 0)
        return HexPoint{-1, -1};
    const int row = y / lineHeight;
    if (row < 0 || row > linesPerPage || row * bytesPerRow > length)
        return HexPoint{-1, -1};
    int cell = (x + charWidth) / charWidth; // counted from 1

    if (showAddress && cell <= (wideAddress ? 8 : 4)) {
        caretAddress = topIndex + row * bytesPerRow;
        editMode = EditMode::Address;
        return HexPoint{0, row};
    }
    const int hexCell = hexColumnX / charWidth;
    if (showHex && cell < hexCell + 3 * bytesPerRow) {
        // Cells count from 1, so a digit is shifted back by one. With hexCell 9, cell 10 becomes
        // 9, the high digit of byte 0, and cell 11 becomes 10, its low digit. The blank at cell 12
        // is not shifted and selects the high digit of byte 1.
        if ((cell - hexCell) % 3 != 0)
            cell -= 1;
        caretAddress = topIndex + row * bytesPerRow + (cell - hexCell) / 3;
        editMode = (cell - hexCell) % 3 == 1 ? EditMode::HexLow : EditMode::HexHigh;
        return HexPoint{cell, row};
    }
    // The character cells are not shifted back like the hex cells: a click on the character of byte k
    // selects byte k + 1.
    const int charCell = charColumnX / charWidth;
    if (showCharacters && cell <= charCell + bytesPerRow) {
        caretAddress = topIndex + row * bytesPerRow + cell - charCell;
        editMode = EditMode::Character;
        return HexPoint{cell, row};
    }
    return HexPoint{-1, -1};
}

void HexView::Move(int dx, int dy)
{
    switch (editMode) {
    case EditMode::Address:
        return;
    case EditMode::Character:
        caretAddress += dx + dy * bytesPerRow;
        break;
    case EditMode::HexHigh:
        // A horizontal step goes digit by digit, so the address changes only when it crosses into
        // another byte: left from a high digit, or right from a low one.
        if (dx != 0)
            editMode = EditMode::HexLow;
        if (dx == -1)
            caretAddress -= 1;
        caretAddress += dy * bytesPerRow;
        break;
    case EditMode::HexLow:
        if (dx != 0)
            editMode = EditMode::HexHigh;
        if (dx == 1)
            caretAddress += 1;
        caretAddress += dy * bytesPerRow;
        break;
    }
    if (caretAddress < 0)
        caretAddress = 0;
    // A step past the end is taken back rather than clamped, which keeps the column: with length
    // 40, Down from 30 reaches 46 and returns to 30. Up from 5, by contrast, is clamped to 0.
    if (caretAddress >= length)
        caretAddress -= dx + dy * bytesPerRow;

    // Without this, VerticalScroll would add the scrolled row to caretAddress a second time. It
    // must be cleared again afterwards so that ordinary scrolling carries the caret along.
    holdCaretAddress = true;
    if (caretAddress < topIndex) {
        VerticalScroll(HexScrollRequest::LineUp);
    } else if (caretAddress >= topIndex + linesPerPage * bytesPerRow) {
        VerticalScroll(HexScrollRequest::LineDown);
    }
    holdCaretAddress = false;
    RepositionCaret(caretAddress);
}

// First byte of the row the address is shown in.
std::int32_t HexView::RowStart(std::int32_t address) const
{
    // Rows are counted from topIndex, not from byte 0, so this also holds when topIndex is no
    // multiple of the row: with topIndex 8, address 30 gives 24.
    return topIndex + FloorDiv(address - topIndex, bytesPerRow) * bytesPerRow;
}

void HexView::Redraw()
{
    face.Invalidate();
}

} // namespace corvane
