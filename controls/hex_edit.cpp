// The hex view's data, layout, scroll bars, caret and positions. Painting is in hex_edit_paint.cpp, keys and
// the mouse in hex_edit_input.cpp, buffer changes and the edit commands in hex_edit_editing.cpp.
#include "controls/hex_edit.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QScrollBar>

#include <algorithm>
#include <new>
#include <utility>

#include "controls/cell_height_font.h"

namespace corvane {

namespace {

// Rows are as high as the font's character cell: 16 pixels.
constexpr int kFontCellHeight = 16;

// "Courier New" in a 16-pixel cell, or the desktop's fixed-pitch face when nothing fixed-pitch stands for
// that name.
QFont MakeViewFont()
{
    QFont viewFont(QStringLiteral("Courier New"));
    viewFont.setStyleHint(QFont::Monospace);
    viewFont.setFixedPitch(true);
    viewFont.setWeight(QFont::Normal);
    if (!QFontInfo(viewFont).fixedPitch()) {
        viewFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        viewFont.setWeight(QFont::Normal);
    }
    viewFont.setItalic(false);
    viewFont.setUnderline(false);
    viewFont.setStrikeOut(false);
    return FitCellHeight(viewFont, kFontCellHeight);
}

// Rounds towards minus infinity, so addresses above the top row land on negative rows.
int FloorDiv(int value, int divisor)
{
    int quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0)))
        --quotient;
    return quotient;
}

} // namespace

HexEdit::HexEdit(QWidget* parent) : QAbstractScrollArea(parent), font(MakeViewFont())
{
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->setEnabled(false);
    horizontalScrollBar()->setEnabled(false);
    // The paint covers the whole area; the background is never erased separately.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::IBeamCursor);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &HexEdit::OnVerticalBarAction);
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, &HexEdit::OnHorizontalBarAction);
}

HexEdit::~HexEdit() = default;

void HexEdit::SetData(const std::uint8_t* bytes, std::int32_t count, std::uint32_t firstAddressShown)
{
    if (bytes == nullptr || count < 0)
        count = 0;
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[count]());
    if (!buffer)
        return;
    std::copy_n(bytes, count, buffer.get());
    data = std::move(buffer);
    length = count;
    firstAddress = firstAddressShown;
    caretAddress = 0;
    caretPos = QPoint(0, 0);
    editMode = EditMode::HexHigh;
    topIndex = 0;
    layoutDirty = true;
    SetSel(-1, -1);
}

void HexEdit::SetReadOnly(bool readOnlyView)
{
    readOnly = readOnlyView;
}

// ---------------------------------------------------------------------------------------------------------
// Layout and scroll bars

void HexEdit::Layout()
{
    const QFontMetrics metrics(font);
    charWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char('0')));
    lineHeight = std::max(1, metrics.height());
    const int addressWidth = showAddress ? (wideAddress ? 9 : 5) * charWidth : 0;
    hexColumnX = addressWidth;
    charColumnX = addressWidth + (showHex ? 3 * bytesPerRow * charWidth : 0);

    linesPerPage = viewport()->height() / lineHeight;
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

void HexEdit::UpdateScrollbars()
{
    const bool wasSetting = std::exchange(settingScrollBars, true);
    // The bar's range covers the rows 0 .. length / bytesPerRow - 1 with a page of linesPerPage rows; the
    // scroll bar here counts the positions of the top row, so its maximum is the last top row.
    const int rows = length / bytesPerRow;
    QScrollBar* vertical = verticalScrollBar();
    vertical->setRange(0, std::max(0, rows - linesPerPage));
    vertical->setPageStep(std::max(1, linesPerPage));
    vertical->setSingleStep(1);
    vertical->setValue(topIndex / bytesPerRow);
    vertical->setEnabled(rows > linesPerPage);

    const int cells = (showAddress ? (wideAddress ? 8 : 4) : 0) + (showHex ? 3 * bytesPerRow : 0)
        + (showCharacters ? bytesPerRow : 0);
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setRange(0, cells * charWidth);
    horizontal->setPageStep(1);
    horizontal->setValue(0);
    horizontal->setEnabled(true);
    settingScrollBars = wasSetting;
}

void HexEdit::SetVerticalBarPosition(int position)
{
    const bool wasSetting = std::exchange(settingScrollBars, true);
    verticalScrollBar()->setSliderPosition(position);
    settingScrollBars = wasSetting;
}

void HexEdit::OnVerticalBarAction(int action)
{
    if (settingScrollBars)
        return;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        VerticalScroll(ScrollRequest::LineUp);
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        VerticalScroll(ScrollRequest::LineDown);
        break;
    case QAbstractSlider::SliderPageStepSub:
        VerticalScroll(ScrollRequest::PageUp);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        VerticalScroll(ScrollRequest::PageDown);
        break;
    case QAbstractSlider::SliderMove:
        VerticalScroll(ScrollRequest::ThumbTrack, verticalScrollBar()->sliderPosition());
        break;
    default:
        VerticalScroll(ScrollRequest::NoChange);
        break;
    }
}

// The horizontal bar never moves the view: its thumb goes back to the start.
void HexEdit::OnHorizontalBarAction(int)
{
    if (settingScrollBars)
        return;
    const bool wasSetting = std::exchange(settingScrollBars, true);
    horizontalScrollBar()->setSliderPosition(0);
    settingScrollBars = wasSetting;
}

void HexEdit::scrollContentsBy(int, int)
{
    // The view follows topIndex only; the scroll bars' values are set from it.
}

void HexEdit::VerticalScroll(ScrollRequest request, int thumbPosition)
{
    if (!data)
        return;
    const std::int32_t old = topIndex;
    const std::int32_t page = linesPerPage * bytesPerRow;
    const std::int32_t lastTop = length - page;
    switch (request) {
    case ScrollRequest::LineUp:
        if (topIndex > 0) {
            topIndex = std::max(0, topIndex - bytesPerRow);
            Redraw();
        }
        break;
    case ScrollRequest::LineDown:
        if (topIndex < lastTop) {
            topIndex += bytesPerRow;
            Redraw();
        }
        break;
    case ScrollRequest::PageUp:
        if (topIndex > 0) {
            topIndex = std::max(0, topIndex - page);
            Redraw();
        }
        break;
    case ScrollRequest::PageDown:
        if (topIndex < lastTop) {
            topIndex = std::min(topIndex + page, lastTop);
            Redraw();
        }
        break;
    case ScrollRequest::ThumbTrack:
        topIndex = std::max(0, thumbPosition * bytesPerRow);
        Redraw();
        break;
    case ScrollRequest::NoChange:
        break;
    }
    SetVerticalBarPosition(topIndex / bytesPerRow);
    if (!holdCaretAddress)
        caretAddress += topIndex - old;
    RepositionCaret(caretAddress);
}

// ---------------------------------------------------------------------------------------------------------
// The caret

void HexEdit::CreateAddressCaret()
{
    DestroyCaret();
    caretShape = CaretShape::Address;
}

void HexEdit::CreateEditCaret()
{
    DestroyCaret();
    caretShape = CaretShape::Edit;
}

void HexEdit::CreateCaretForPosition()
{
    if (caretPos.x() == 0 && showAddress) {
        CreateAddressCaret();
    } else {
        CreateEditCaret();
    }
}

void HexEdit::DestroyCaret()
{
    if (caretShape != CaretShape::None)
        viewport()->update();
    caretShape = CaretShape::None;
    caretShown = false;
}

void HexEdit::ShowCaret()
{
    if (caretShape == CaretShape::None)
        return;
    caretShown = true;
    viewport()->update();
}

void HexEdit::RepositionCaret(std::int32_t address)
{
    const std::int32_t offset = address - topIndex;
    const std::int32_t row = FloorDiv(offset, bytesPerRow);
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
        x = hexColumnX + 3 * charWidth * column;
        break;
    case EditMode::HexLow:
        CreateEditCaret();
        x = hexColumnX + 3 * charWidth * column + charWidth;
        break;
    }
    caretPos = QPoint(x, row * lineHeight);
    if (viewport()->rect().contains(caretPos))
        ShowCaret();
}

void HexEdit::SetSel(std::int32_t start, std::int32_t end)
{
    DestroyCaret();
    selStart = start;
    selEnd = end;
    viewport()->repaint();
    CreateCaretForPosition();
    ShowCaret();
}

// ---------------------------------------------------------------------------------------------------------
// Positions and caret movement

QPoint HexEdit::CalcPos(int x, int y)
{
    if (lineHeight <= 0 || charWidth <= 0)
        return QPoint(-1, -1);
    const int row = y / lineHeight;
    if (row < 0 || row > linesPerPage || row * bytesPerRow > length)
        return QPoint(-1, -1);
    int cell = (x + charWidth) / charWidth; // counted from 1

    if (showAddress && cell <= (wideAddress ? 8 : 4)) {
        caretAddress = topIndex + row * bytesPerRow;
        editMode = EditMode::Address;
        return QPoint(0, row);
    }
    const int hexCell = hexColumnX / charWidth;
    if (showHex && cell < hexCell + 3 * bytesPerRow) {
        if ((cell - hexCell) % 3 != 0)
            cell -= 1;
        caretAddress = topIndex + row * bytesPerRow + (cell - hexCell) / 3;
        editMode = (cell - hexCell) % 3 == 1 ? EditMode::HexLow : EditMode::HexHigh;
        return QPoint(cell, row);
    }
    // The character cells are not shifted back like the hex cells: a click on the character of byte k
    // selects byte k + 1.
    const int charCell = charColumnX / charWidth;
    if (showCharacters && cell <= charCell + bytesPerRow) {
        caretAddress = topIndex + row * bytesPerRow + cell - charCell;
        editMode = EditMode::Character;
        return QPoint(cell, row);
    }
    return QPoint(-1, -1);
}

void HexEdit::Move(int dx, int dy)
{
    switch (editMode) {
    case EditMode::Address:
        return;
    case EditMode::Character:
        caretAddress += dx + dy * bytesPerRow;
        break;
    case EditMode::HexHigh:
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
    if (caretAddress >= length)
        caretAddress -= dx + dy * bytesPerRow;

    holdCaretAddress = true;
    if (caretAddress < topIndex) {
        VerticalScroll(ScrollRequest::LineUp);
    } else if (caretAddress >= topIndex + linesPerPage * bytesPerRow) {
        VerticalScroll(ScrollRequest::LineDown);
    }
    holdCaretAddress = false;
    RepositionCaret(caretAddress);
}

// First byte of the row the address is shown in.
std::int32_t HexEdit::RowStart(std::int32_t address) const
{
    return topIndex + FloorDiv(address - topIndex, bytesPerRow) * bytesPerRow;
}

} // namespace corvane
