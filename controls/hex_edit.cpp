#include "controls/hex_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

namespace corvane {

namespace {

// One line per paint with the top index and the selection anchor; off unless enabled with
// QT_LOGGING_RULES="corvane.hexedit.debug=true".
Q_LOGGING_CATEGORY(lcHexEdit, "corvane.hexedit", QtWarningMsg)

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int kTabCharacter = 9;
constexpr int kBackspaceCharacter = 8;
constexpr int kCtrlC = 3;
constexpr int kCtrlV = 22;
constexpr int kCtrlX = 24;
constexpr int kCtrlZ = 26;

// "Courier New" at 16 pixels, or whatever fixed-pitch face the desktop maps it to.
QFont MakeViewFont()
{
    QFont viewFont(QStringLiteral("Courier New"));
    viewFont.setStyleHint(QFont::Monospace);
    viewFont.setFixedPitch(true);
    viewFont.setPixelSize(16);
    viewFont.setWeight(QFont::Normal);
    if (!QFontInfo(viewFont).fixedPitch()) {
        viewFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        viewFont.setPixelSize(16);
        viewFont.setWeight(QFont::Normal);
    }
    viewFont.setItalic(false);
    viewFont.setUnderline(false);
    viewFont.setStrikeOut(false);
    return viewFont;
}

bool IsPrintable(std::uint8_t byte)
{
    return byte >= 0x20 && byte <= 0x7E;
}

QString HexCell(std::uint8_t byte)
{
    return QString(QChar(kHexDigits[byte >> 4])) + QChar(kHexDigits[byte & 0x0F]) + QChar(' ');
}

QChar CharacterCell(std::uint8_t byte)
{
    return IsPrintable(byte) ? QChar(byte) : QChar('.');
}

// Value of a hex digit typed in the hex column: only "0"-"9" and lower-case "a"-"f" count.
int HexDigitValue(int code)
{
    if (code >= '0' && code <= '9')
        return code - '0';
    if (code >= 'a' && code <= 'f')
        return code - 'a' + 10;
    return -1;
}

// Rounds towards minus infinity, so addresses above the top row land on negative rows.
int FloorDiv(int value, int divisor)
{
    int quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0)))
        --quotient;
    return quotient;
}

// The character a key press types, as the character message would carry it; -1 when it types none.
// Ctrl with a letter gives the control codes 1 to 26 (Ctrl+C is 3, Ctrl+V 22, Ctrl+X 24, Ctrl+Z 26).
int CharacterCode(const QKeyEvent& event)
{
    const int key = event.key();
    if (key == Qt::Key_Delete || key == Qt::Key_Insert)
        return -1;
    const bool ctrl = event.modifiers() & Qt::ControlModifier;
    const bool alt = event.modifiers() & Qt::AltModifier;
    if (ctrl && !alt)
        return (key >= Qt::Key_A && key <= Qt::Key_Z) ? key - Qt::Key_A + 1 : -1;
    switch (key) {
    case Qt::Key_Backspace:
        return kBackspaceCharacter;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return kTabCharacter;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return '\r';
    case Qt::Key_Escape:
        return 0x1B;
    default:
        break;
    }
    const QString text = event.text();
    if (text.isEmpty() || text.at(0).unicode() == 0x7F)
        return -1;
    return text.at(0).unicode();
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

void HexEdit::SetData(const std::uint8_t* bytes, std::int32_t count)
{
    if (bytes == nullptr || count < 0)
        count = 0;
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[count]());
    if (!buffer)
        return;
    std::copy_n(bytes, count, buffer.get());
    data = std::move(buffer);
    length = count;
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
// Painting

void HexEdit::paintEvent(QPaintEvent*)
{
    QWidget* area = viewport();
    const qreal ratio = area->devicePixelRatioF();
    QImage image(area->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    if (data) {
        if (layoutDirty)
            Layout();
        qCDebug(lcHexEdit, "%i %i", topIndex, selStart);
        QPainter painter(&image);
        painter.setFont(font);
        const int bottom = (area->height() / lineHeight) * lineHeight;
        if (showAddress)
            PaintAddresses(painter, bottom);
        if (showHex)
            PaintHex(painter, bottom);
        if (showCharacters)
            PaintCharacters(painter, bottom);
        PaintCaret(painter);
    }
    QPainter(area).drawImage(0, 0, image);
}

void HexEdit::DrawCells(QPainter& painter, int x, int y, const QString& text, const QColor& textColour,
    const QColor& backgroundColour) const
{
    painter.fillRect(QRect(x, y, static_cast<int>(text.size()) * charWidth, lineHeight), backgroundColour);
    painter.setPen(textColour);
    painter.drawText(x, y + painter.fontMetrics().ascent(), text);
}

void HexEdit::PaintAddresses(QPainter& painter, int bottom) const
{
    const char* format = wideAddress ? "%08X" : "%04X";
    for (std::int32_t index = topIndex, y = 0; index < length && y < bottom; index += bytesPerRow, y += lineHeight) {
        DrawCells(
            painter, addressColumnX, y, QString::asprintf(format, static_cast<unsigned>(index)), Qt::black, Qt::white);
    }
}

void HexEdit::PaintHex(QPainter& painter, int bottom) const
{
    PaintColumn(painter, bottom, hexColumnX, 3, InHexColumn(), &HexCell);
}

void HexEdit::PaintCharacters(QPainter& painter, int bottom) const
{
    PaintColumn(painter, bottom, charColumnX, 1, editMode == EditMode::Character,
        [](std::uint8_t byte) { return QString(CharacterCell(byte)); });
}

// One column of cells: whole rows in black on white, or, in the column the
// selection was made in, cell by cell with the selection highlighted.
void HexEdit::PaintColumn(QPainter& painter, int bottom, int columnX, int cellCharacters, bool holdsSelection,
    QString (*cellText)(std::uint8_t)) const
{
    if (!HasSelection() || !holdsSelection) {
        for (std::int32_t index = topIndex, y = 0; index < length && y < bottom;
             index += bytesPerRow, y += lineHeight) {
            QString line;
            for (std::int32_t column = 0; column < bytesPerRow && index + column < length; ++column) {
                line += cellText(data[index + column]);
            }
            DrawCells(painter, columnX, y, line, Qt::black, Qt::white);
        }
        return;
    }
    const std::int32_t low = std::min(selStart, selEnd);
    const std::int32_t high = std::max(selStart, selEnd);
    const QPalette& colours = palette();
    int x = columnX;
    int y = 0;
    std::int32_t column = 0;
    for (std::int32_t index = topIndex; index < length && y < bottom; ++index) {
        const QString cell = cellText(data[index]);
        if (index < low) {
            DrawCells(painter, x, y, cell, Qt::black, Qt::white);
        } else if (index < high) {
            DrawCells(
                painter, x, y, cell, colours.color(QPalette::HighlightedText), colours.color(QPalette::Highlight));
        } else {
            DrawCells(painter, x, y, cell, colours.color(QPalette::Text), colours.color(QPalette::Base));
        }
        x += cellCharacters * charWidth;
        if (++column == bytesPerRow) {
            column = 0;
            x = columnX;
            y += lineHeight;
        }
    }
}

// The caret is an inverted block, drawn while the control has the focus.
void HexEdit::PaintCaret(QPainter& painter) const
{
    if (caretShape == CaretShape::None || !caretShown || !hasFocus())
        return;
    const int width = caretShape == CaretShape::Address ? (wideAddress ? 8 : 4) * charWidth : charWidth;
    painter.setCompositionMode(QPainter::CompositionMode_Difference);
    painter.fillRect(QRect(caretPos, QSize(width, lineHeight)), Qt::white);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void HexEdit::Redraw()
{
    viewport()->update();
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

// ---------------------------------------------------------------------------------------------------------
// Keys

bool HexEdit::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Every key goes to the view while it has the focus; Alt combinations stay with the dialog's mnemonics.
        if (!(static_cast<QKeyEvent*>(event)->modifiers() & Qt::AltModifier)) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        if (keyEvent->key() == Qt::Key_Tab || keyEvent->key() == Qt::Key_Backtab) {
            keyPressEvent(keyEvent);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

bool HexEdit::focusNextPrevChild(bool)
{
    return false;
}

void HexEdit::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    if (!data)
        return;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    OnKeyDown(event->key(), shift, ctrl);
    const int code = CharacterCode(*event);
    if (code >= 0)
        OnChar(code, ctrl);
}

void HexEdit::OnKeyDown(int key, bool shift, bool ctrl)
{
    if (!data)
        return;
    const bool previousHold = std::exchange(holdCaretAddress, true);
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        Navigate(key, shift, ctrl);
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        editMode = InHexColumn() ? EditMode::Character : EditMode::HexHigh;
        Move(0, 0);
        break;
    case Qt::Key_Insert:
        OnInsertKey();
        break;
    case Qt::Key_Delete:
        OnDeleteKey();
        break;
    default:
        break;
    }
    holdCaretAddress = previousHold;
}

void HexEdit::Navigate(int key, bool shift, bool ctrl)
{
    if (!shift) {
        SetSel(-1, -1);
    } else if (selStart == -1) {
        selStart = caretAddress;
    }
    bool includeCaretByte = false;
    switch (key) {
    case Qt::Key_Left:
        Move(-1, 0);
        break;
    case Qt::Key_Up:
        Move(0, -1);
        break;
    case Qt::Key_Right:
        Move(1, 0);
        includeCaretByte = true;
        break;
    case Qt::Key_Down:
        Move(0, 1);
        includeCaretByte = true;
        break;
    case Qt::Key_PageUp:
        VerticalScroll(ScrollRequest::PageUp);
        Move(0, 0);
        break;
    case Qt::Key_PageDown:
        VerticalScroll(ScrollRequest::PageDown);
        Move(0, 0);
        break;
    case Qt::Key_Home:
        if (ctrl) {
            VerticalScroll(ScrollRequest::ThumbTrack, 0);
            caretAddress = 0;
        } else {
            caretAddress = RowStart(caretAddress);
        }
        Move(0, 0);
        break;
    case Qt::Key_End:
        if (ctrl) {
            caretAddress = std::max(0, length - 1);
            VerticalScroll(ScrollRequest::ThumbTrack,
                fitsWithPartialRow ? 0 : (length + bytesPerRow / 2) / bytesPerRow - linesPerPage);
        } else {
            caretAddress = RowStart(caretAddress) + bytesPerRow - 1;
            if (caretAddress >= length)
                caretAddress = std::max(0, length - 1);
        }
        Move(0, 0);
        break;
    default:
        break;
    }
    if (shift) {
        selEnd = caretAddress + (includeCaretByte && InHexColumn() ? 1 : 0);
        Redraw();
    }
}

void HexEdit::OnInsertKey()
{
    if (readOnly)
        return;
    std::int32_t count = selEnd - selStart;
    if (count <= 0)
        count = 1;
    if (SelInsert(caretAddress, count))
        Redraw();
}

void HexEdit::OnDeleteKey()
{
    if (readOnly)
        return;
    if (HasSelection()) {
        Clear();
        return;
    }
    if (caretAddress >= 0 && caretAddress < length && SelDelete(caretAddress, caretAddress + 1))
        Redraw();
}

// ---------------------------------------------------------------------------------------------------------
// Characters

void HexEdit::OnChar(int code, bool ctrl)
{
    if (!data || code == kTabCharacter)
        return;
    if (ctrl) {
        switch (code) {
        case kCtrlC:
            if (HasSelection())
                Copy();
            return;
        case kCtrlV:
            Paste();
            return;
        case kCtrlX:
            if (HasSelection())
                Cut();
            return;
        case kCtrlZ:
            Undo();
            return;
        default:
            break;
        }
    }
    if (readOnly)
        return;
    if (code == kBackspaceCharacter) {
        Backspace();
    } else {
        TypeCharacter(code);
    }
}

void HexEdit::Backspace()
{
    // Only a byte inside the buffer is deleted; a caret past the end deletes nothing.
    if (caretAddress <= 0 || caretAddress > length)
        return;
    caretAddress -= 1;
    SelDelete(caretAddress, caretAddress + 1);
    RepositionCaret(caretAddress);
    Redraw();
}

void HexEdit::TypeCharacter(int code)
{
    SetSel(-1, -1);
    // A caret at or past the end of the bytes has no byte to overwrite.
    const bool onByte = caretAddress >= 0 && caretAddress < length;
    switch (editMode) {
    case EditMode::Address:
        return;
    case EditMode::Character:
        if (onByte) {
            data[caretAddress] = static_cast<std::uint8_t>(code & 0xFF);
            Move(1, 0);
        }
        break;
    case EditMode::HexHigh:
    case EditMode::HexLow: {
        const int value = HexDigitValue(code);
        if (value >= 0 && onByte) {
            std::uint8_t& byte = data[caretAddress];
            if (editMode == EditMode::HexHigh) {
                byte = static_cast<std::uint8_t>((byte & 0x0F) | (value << 4));
            } else {
                byte = static_cast<std::uint8_t>((byte & 0xF0) | value);
            }
            Move(1, 0);
        }
        break;
    }
    }
    Redraw();
}

// ---------------------------------------------------------------------------------------------------------
// Buffer changes

bool HexEdit::SelDelete(std::int32_t start, std::int32_t end)
{
    if (!data || start < 0 || start > end || end > length)
        return false;
    const std::int32_t newLength = length - (end - start);
    // One spare byte beyond the content.
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[newLength + 1]());
    if (!buffer)
        return false;
    std::copy_n(data.get(), start, buffer.get());
    if (start < newLength)
        std::copy(data.get() + end, data.get() + length, buffer.get() + start);
    data = std::move(buffer);
    length = newLength;
    SetSel(-1, -1);
    if (caretAddress > length) {
        caretAddress = length;
        RepositionCaret(caretAddress);
    }
    layoutDirty = true;
    return true;
}

bool HexEdit::SelInsert(std::int32_t position, std::int32_t count)
{
    if (!data || position < 0 || position > length || count < 0
        || count > std::numeric_limits<std::int32_t>::max() - length) {
        return false;
    }
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[length + count]());
    if (!buffer)
        return false;
    std::copy_n(data.get(), position, buffer.get());
    std::copy(data.get() + position, data.get() + length, buffer.get() + position + count);
    data = std::move(buffer);
    length += count;
    SetSel(-1, -1);
    layoutDirty = true;
    return true;
}

// Puts the selection's ends in order and gives them, limited to the bytes there are. False without a
// selection.
bool HexEdit::OrderedSelection(std::int32_t& start, std::int32_t& end)
{
    if (!HasSelection())
        return false;
    if (selEnd < selStart)
        std::swap(selStart, selEnd);
    start = std::clamp(selStart, 0, length);
    end = std::clamp(selEnd, start, length);
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Edit commands

void HexEdit::Clear()
{
    if (!data || readOnly)
        return;
    std::int32_t start = 0;
    std::int32_t end = 0;
    if (!OrderedSelection(start, end))
        return;
    caretAddress = start;
    SelDelete(start, end);
    RepositionCaret(caretAddress);
    Redraw();
}

void HexEdit::Copy()
{
    if (!data)
        return;
    std::int32_t start = 0;
    std::int32_t end = 0;
    if (!OrderedSelection(start, end))
        return;
    const QByteArray raw(reinterpret_cast<const char*>(data.get() + start), end - start);
    QByteArray text;
    if (editMode == EditMode::Character) {
        text.reserve(raw.size());
        for (std::int32_t index = start; index < end; ++index) {
            text += IsPrintable(data[index]) ? static_cast<char>(data[index]) : '.';
        }
    } else {
        text.reserve(3 * raw.size());
        for (std::int32_t index = start; index < end; ++index) {
            text += kHexDigits[data[index] >> 4];
            text += kHexDigits[data[index] & 0x0F];
            text += ' ';
        }
    }
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kBinaryDataMimeType), raw);
    mime->setData(QStringLiteral("text/plain"), text);
    QApplication::clipboard()->setMimeData(mime);
}

void HexEdit::Cut()
{
    if (!data || readOnly)
        return;
    std::int32_t start = 0;
    std::int32_t end = 0;
    if (!OrderedSelection(start, end))
        return;
    Copy();
    SelDelete(start, end);
    Redraw();
}

void HexEdit::Paste()
{
    if (!data || readOnly)
        return;
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (mime == nullptr)
        return;
    QByteArray block;
    if (mime->hasFormat(QString::fromLatin1(kBinaryDataMimeType))) {
        block = mime->data(QString::fromLatin1(kBinaryDataMimeType));
    } else if (mime->hasText()) {
        block = mime->text().toUtf8();
    } else {
        return;
    }
    if (block.size() > std::numeric_limits<std::int32_t>::max() - length)
        return;
    const auto size = static_cast<std::int32_t>(block.size());
    const std::int32_t saved = caretAddress;
    std::int32_t position = 0;
    std::int32_t start = 0;
    std::int32_t end = 0;
    if (!OrderedSelection(start, end)) {
        if (editMode == EditMode::HexLow)
            caretAddress += 1;
        position = caretAddress;
        if (!SelInsert(position, size)) {
            caretAddress = saved; // a caret past the end has nowhere to insert
            return;
        }
    } else {
        position = start;
        if (!SelDelete(start, end))
            return;
        if (!SelInsert(position, size))
            return;
        SetSel(-1, -1);
    }
    std::copy_n(block.constData(), size, data.get() + position);
    caretAddress = saved;
    Redraw();
}

void HexEdit::SelectAll()
{
    if (!data)
        return;
    selStart = 0;
    selEnd = length;
    DestroyCaret();
    Redraw();
}

void HexEdit::Undo()
{
    // No history is kept.
}

// ---------------------------------------------------------------------------------------------------------
// Mouse and focus

void HexEdit::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    if (!data)
        return;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (shift)
        selStart = caretAddress;
    const QPoint point = event->position().toPoint();
    const QPoint cell = CalcPos(point.x(), point.y());
    if (cell.x() != -1) {
        caretPos = QPoint(cell.x() * charWidth, cell.y() * lineHeight);
        CreateCaretForPosition();
        if (shift) {
            selEnd = caretAddress + (InHexColumn() ? 1 : 0);
            Redraw();
        }
    } else if (shift && selEnd == -1) {
        selEnd = selStart; // a Shift click on no byte leaves an empty selection at the caret
    }
    if (!shift) {
        // Whether this press starts a drag is known only when the pointer leaves the drag distance; until then
        // it is a plain click, which clears the selection.
        dragPending = true;
        dragOrigin = point;
        if (HasSelection()) {
            selStart = selEnd = -1;
            Redraw();
        }
    }
    if (!HasSelection())
        ShowCaret();
}

void HexEdit::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (!data || !(event->buttons() & Qt::LeftButton))
        return;
    QPoint point = event->position().toPoint();
    if (dragPending && !HasSelection()) {
        if ((point - dragOrigin).manhattanLength() < QApplication::startDragDistance())
            return;
        dragPending = false;
        selStart = selEnd = caretAddress;
    }
    if (!HasSelection())
        return;
    const int height = viewport()->height();
    if (point.y() < 0) {
        VerticalScroll(ScrollRequest::LineUp);
        point.setY(0);
    } else if (point.y() > height) {
        VerticalScroll(ScrollRequest::LineDown);
        point.setY(height - 1);
    }
    const std::int32_t oldEnd = selEnd;
    const QPoint cell = CalcPos(point.x(), point.y());
    if (cell.x() != -1)
        selEnd = caretAddress + (InHexColumn() ? 1 : 0);
    DestroyCaret();
    if (selEnd != oldEnd)
        Redraw();
}

void HexEdit::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    dragPending = false;
}

void HexEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

void HexEdit::wheelEvent(QWheelEvent* event)
{
    event->accept();
}

void HexEdit::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
}

void HexEdit::focusInEvent(QFocusEvent* event)
{
    if (data && !HasSelection()) {
        CreateCaretForPosition();
        ShowCaret();
    }
    QAbstractScrollArea::focusInEvent(event);
}

void HexEdit::focusOutEvent(QFocusEvent* event)
{
    DestroyCaret();
    QAbstractScrollArea::focusOutEvent(event);
}

} // namespace corvane
