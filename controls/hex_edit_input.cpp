// The hex view's keys, typed characters, mouse and focus.
#include "controls/hex_edit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace corvane {

namespace {

constexpr int kTabCharacter = 9;
constexpr int kBackspaceCharacter = 8;
constexpr int kCtrlC = 3;
constexpr int kCtrlV = 22;
constexpr int kCtrlX = 24;
constexpr int kCtrlZ = 26;
// The wheel's turn for one notch, in eighths of a degree.
constexpr int kWheelNotch = 120;

// Value of a hex digit typed in the hex column: only "0"-"9" and lower-case "a"-"f" count.
int HexDigitValue(int code)
{
    // '7' gives 7 and 'c' gives 12; -1 for the rest, capitals included, makes TypeCharacter leave
    // the byte alone.
    if (code >= '0' && code <= '9')
        return code - '0';
    if (code >= 'a' && code <= 'f')
        return code - 'a' + 10;
    return -1;
}

// The character a key press types, as the character message would carry it; -1 when it types none.
// Ctrl with a letter gives the control codes 1 to 26 (Ctrl+C is 3, Ctrl+V 22, Ctrl+X 24, Ctrl+Z 26).
int CharacterCode(const QKeyEvent& event)
{
    const int key = event.key();
    // OnKeyDown acts on these two, so they must not arrive a second time as typed characters.
    if (key == Qt::Key_Delete || key == Qt::Key_Insert)
        return -1;
    const bool ctrl = event.modifiers() & Qt::ControlModifier;
    const bool alt = event.modifiers() & Qt::AltModifier;
    // AltGr can arrive as Ctrl with Alt, so that pair goes on to the text it types. Ctrl alone
    // with a key other than a letter types nothing.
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
    // Only the first UTF-16 unit is used, even when the key press carries a longer text.
    return text.at(0).unicode();
}

} // namespace

bool HexEdit::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Every key goes to the view while it has the focus; Alt combinations stay with the dialog's mnemonics.
        if (!(static_cast<QKeyEvent*>(event)->modifiers() & Qt::AltModifier)) {
            // Accepting the override makes Qt deliver the key as an ordinary press, so Ctrl+C or
            // Delete reaches keyPressEvent instead of triggering a shortcut of the window.
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        // The base class would try to move the focus on these keys, so they are handed over before
        // it sees them.
        if (keyEvent->key() == Qt::Key_Tab || keyEvent->key() == Qt::Key_Backtab) {
            keyPressEvent(keyEvent);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

bool HexEdit::focusNextPrevChild(bool)
{
    // False tells Qt that no focus change took place, which keeps Tab for switching columns.
    return false;
}

void HexEdit::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    if (!data)
        return;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // One press goes through two stages, first as a key and then as a character. Backspace does
    // nothing in the first and acts in the second; arrows are handled in the first.
    OnKeyDown(event->key(), shift, ctrl);
    const int code = CharacterCode(*event);
    if (code >= 0)
        OnChar(code, ctrl);
}

void HexEdit::OnKeyDown(int key, bool shift, bool ctrl)
{
    if (!data)
        return;
    // The previous value is put back at the end rather than false, so a call made while the flag
    // is already set leaves it set.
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
        // Tab and Shift+Tab do the same: they leave the hex column for the characters, or else
        // enter it at the high digit. The address stays, hence the zero step.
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
    // A move without Shift drops the selection. The first one with Shift anchors it at the caret
    // before the caret moves; later ones keep that anchor and change only selEnd.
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
            // In an empty buffer length - 1 would be -1, so the address is held at 0.
            caretAddress = std::max(0, length - 1);
            // Half a row is added before dividing, then a page is taken off: with 16 bytes a row,
            // 20 lines a page and 1000 bytes, 1008 / 16 is 63 and row 43 is requested.
            VerticalScroll(ScrollRequest::ThumbTrack,
                fitsWithPartialRow ? 0 : (length + bytesPerRow / 2) / bytesPerRow - linesPerPage);
        } else {
            // A row of 16 starting at 32 ends at 47, or at 39 when there are only 40 bytes.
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
        // The end is exclusive. With the caret at 4 after the move, Right and Down in the hex
        // column give 5 and so take in that byte; the other keys, and the character column, give
        // 4.
        selEnd = caretAddress + (includeCaretByte && InHexColumn() ? 1 : 0);
        Redraw();
    }
}

void HexEdit::OnInsertKey()
{
    if (readOnly)
        return;
    // A selection from 4 to 7 inserts three zero bytes at the caret; a difference of zero or less
    // inserts one. It is read here because SelInsert clears the selection.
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
        // Clear does its own redraw and caret placement.
        Clear();
        return;
    }
    // The caret can stand just past the last byte, where there is nothing to delete.
    if (caretAddress >= 0 && caretAddress < length && SelDelete(caretAddress, caretAddress + 1))
        Redraw();
}

// ---------------------------------------------------------------------------------------------------------
// Characters

void HexEdit::OnChar(int code, bool ctrl)
{
    // OnKeyDown has already used Tab to switch columns; without this test it would also be typed
    // as byte 9 into the character column.
    if (!data || code == kTabCharacter)
        return;
    // These commands come before the read-only test so that copying works in a read-only view;
    // Paste and Cut make that test themselves.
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
        // Other control codes go on as characters: Ctrl+H is 8 and therefore acts as Backspace.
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
    // The byte before the caret is the one removed: at 10 in a buffer of 10, byte 9 goes and the
    // caret ends at 9, the new length.
    caretAddress -= 1;
    SelDelete(caretAddress, caretAddress + 1);
    RepositionCaret(caretAddress);
    Redraw();
}

void HexEdit::TypeCharacter(int code)
{
    // Typing overwrites bytes in place and never changes the length, so a selection is dropped
    // rather than replaced.
    SetSel(-1, -1);
    // A caret at or past the end of the bytes has no byte to overwrite.
    const bool onByte = caretAddress >= 0 && caretAddress < length;
    switch (editMode) {
    case EditMode::Address:
        return;
    case EditMode::Character:
        if (onByte) {
            // Only the low eight bits are kept: U+00E9 is stored as E9, and U+20AC as AC.
            data[caretAddress] = static_cast<std::uint8_t>(code & 0xFF);
            Move(1, 0);
        }
        break;
    case EditMode::HexHigh:
    case EditMode::HexLow: {
        const int value = HexDigitValue(code);
        if (value >= 0 && onByte) {
            std::uint8_t& byte = data[caretAddress];
            // The other digit is kept: typing 'a' on 0x3C gives 0xAC at the high digit and 0x3A at
            // the low one.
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
// Mouse and focus

void HexEdit::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // Taken before the data test, so that a click focuses an empty view too.
    setFocus(Qt::MouseFocusReason);
    if (!data)
        return;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // The anchor has to be read before CalcPos, after which caretAddress stands for the clicked
    // byte.
    if (shift)
        selStart = caretAddress;
    const QPoint point = event->position().toPoint();
    const QPoint cell = CalcPos(point.x(), point.y());
    if (cell.x() != -1) {
        // The cell counts columns and rows, the caret pixels: with cells of 8 by 16, column 10 in
        // row 3 is at (80, 48).
        caretPos = QPoint(cell.x() * charWidth, cell.y() * lineHeight);
        CreateCaretForPosition();
        if (shift) {
            // The clicked byte is part of the selection in the hex column; in the character column
            // the selection stops before it.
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
        // The distance is the sum of both axes: 4 pixels across and 3 down count as 7.
        if ((point - dragOrigin).manhattanLength() < QApplication::startDragDistance())
            return;
        dragPending = false;
        // Both ends start at the caret's byte; selEnd then follows the pointer below.
        selStart = selEnd = caretAddress;
    }
    if (!HasSelection())
        return;
    const int height = viewport()->height();
    // Outside the viewport each move event scrolls one row, and the point is brought back to the
    // edge so that CalcPos looks at a visible row.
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
    // Moves within the same byte leave the end unchanged and need no repaint.
    if (selEnd != oldEnd)
        Redraw();
}

void HexEdit::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // A release within the drag distance was a plain click; a selection already dragged out stays.
    dragPending = false;
}

void HexEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

// The wheel scrolls the view by the desktop's rows a notch (three unless set otherwise) and leaves the caret on
// its byte; a touchpad's small steps add up to whole rows.
void HexEdit::wheelEvent(QWheelEvent* event)
{
    event->accept();
    if (!data)
        return;
    // With three lines a notch, a step of 50 adds 150: one row is scrolled and 30 is kept for the
    // next event. Division truncates towards zero, so turns the other way add up alike.
    wheelRemainder += event->angleDelta().y() * QApplication::wheelScrollLines();
    const int rows = wheelRemainder / kWheelNotch;
    wheelRemainder -= rows * kWheelNotch;
    const bool previousHold = std::exchange(holdCaretAddress, true);
    for (int row = 0; row < std::abs(rows); ++row)
        VerticalScroll(rows > 0 ? ScrollRequest::LineUp : ScrollRequest::LineDown);
    holdCaretAddress = previousHold;
}

void HexEdit::contextMenuEvent(QContextMenuEvent* event)
{
    // Accepting keeps the request from passing on to the parent widget.
    event->accept();
}

void HexEdit::focusInEvent(QFocusEvent* event)
{
    if (data && !HasSelection()) {
        // focusOutEvent destroys the caret, so it has to be created again before it can be shown;
        // with a selection there is none.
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
