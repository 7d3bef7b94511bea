// The hex view's keys, typed characters, mouse, wheel and focus.
#include "controls/hex_view.h"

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
    if (code >= '0' && code <= '9')
        return code - '0';
    if (code >= 'a' && code <= 'f')
        return code - 'a' + 10;
    return -1;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Keys

void HexView::OnKeyDown(HexKey key, bool shift, bool ctrl)
{
    if (!data)
        return;
    const bool previousHold = std::exchange(holdCaretAddress, true);
    switch (key) {
    case HexKey::Left:
    case HexKey::Right:
    case HexKey::Up:
    case HexKey::Down:
    case HexKey::PageUp:
    case HexKey::PageDown:
    case HexKey::Home:
    case HexKey::End:
        Navigate(key, shift, ctrl);
        break;
    case HexKey::Tab:
        editMode = InHexColumn() ? EditMode::Character : EditMode::HexHigh;
        Move(0, 0);
        break;
    case HexKey::Insert:
        OnInsertKey();
        break;
    case HexKey::Delete:
        OnDeleteKey();
        break;
    case HexKey::Other:
        break;
    }
    holdCaretAddress = previousHold;
}

void HexView::Navigate(HexKey key, bool shift, bool ctrl)
{
    if (!shift) {
        SetSel(-1, -1);
    } else if (selStart == -1) {
        selStart = caretAddress;
    }
    bool includeCaretByte = false;
    switch (key) {
    case HexKey::Left:
        Move(-1, 0);
        break;
    case HexKey::Up:
        Move(0, -1);
        break;
    case HexKey::Right:
        Move(1, 0);
        includeCaretByte = true;
        break;
    case HexKey::Down:
        Move(0, 1);
        includeCaretByte = true;
        break;
    case HexKey::PageUp:
        VerticalScroll(HexScrollRequest::PageUp);
        Move(0, 0);
        break;
    case HexKey::PageDown:
        VerticalScroll(HexScrollRequest::PageDown);
        Move(0, 0);
        break;
    case HexKey::Home:
        if (ctrl) {
            VerticalScroll(HexScrollRequest::ThumbTrack, 0);
            caretAddress = 0;
        } else {
            caretAddress = RowStart(caretAddress);
        }
        Move(0, 0);
        break;
    case HexKey::End:
        if (ctrl) {
            caretAddress = std::max(0, length - 1);
            VerticalScroll(HexScrollRequest::ThumbTrack,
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

void HexView::OnInsertKey()
{
    if (readOnly)
        return;
    std::int32_t count = selEnd - selStart;
    if (count <= 0)
        count = 1;
    if (SelInsert(caretAddress, count))
        Redraw();
}

void HexView::OnDeleteKey()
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

void HexView::OnChar(int code, bool ctrl)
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

void HexView::Backspace()
{
    // Only a byte inside the buffer is deleted; a caret past the end deletes nothing.
    if (caretAddress <= 0 || caretAddress > length)
        return;
    caretAddress -= 1;
    SelDelete(caretAddress, caretAddress + 1);
    RepositionCaret(caretAddress);
    Redraw();
}

void HexView::TypeCharacter(int code)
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
// Mouse, wheel and focus

void HexView::OnLeftButtonDown(HexPoint point, bool shift)
{
    face.TakeFocus();
    if (!data)
        return;
    if (shift)
        selStart = caretAddress;
    const HexPoint cell = CalcPos(point.x, point.y);
    if (cell.x != -1) {
        caretPos = HexPoint{cell.x * charWidth, cell.y * lineHeight};
        CreateCaretForPosition();
        face.MoveCaret(caretPos);
        if (shift) {
            selEnd = caretAddress + (InHexColumn() ? 1 : 0);
            Redraw();
        }
    } else if (shift && selEnd == -1) {
        selEnd = selStart; // a Shift click on no byte leaves an empty selection at the caret
    }
    if (!shift) {
        // Whether this press starts a drag is known only when the pointer has moved the drag distance with the
        // button down; until then it is a plain click, which clears the selection.
        dragPending = true;
        dragOrigin = point;
        if (HasSelection()) {
            selStart = selEnd = -1;
            Redraw();
        }
    }
    if (!HasSelection())
        face.ShowCaret();
}

void HexView::OnMouseMove(HexPoint point, bool leftButtonDown)
{
    if (!data || !leftButtonDown)
        return;
    if (dragPending && !HasSelection()) {
        if (std::abs(point.x - dragOrigin.x) + std::abs(point.y - dragOrigin.y) < face.DragDistance())
            return;
        dragPending = false;
        selStart = selEnd = caretAddress;
        face.CaptureMouse(true);
    }
    if (!HasSelection())
        return;
    const int height = face.ClientHeight();
    if (point.y < 0) {
        VerticalScroll(HexScrollRequest::LineUp);
        point.y = 0;
    } else if (point.y > height) {
        VerticalScroll(HexScrollRequest::LineDown);
        point.y = height - 1;
    }
    const std::int32_t oldEnd = selEnd;
    const HexPoint cell = CalcPos(point.x, point.y);
    if (cell.x != -1) {
        selEnd = caretAddress + (InHexColumn() ? 1 : 0);
        // The pointer's cell is where the caret now is: the next key types there, so it is drawn there too once
        // the selection is cleared.
        caretPos = HexPoint{cell.x * charWidth, cell.y * lineHeight};
    }
    DestroyCaret();
    if (selEnd != oldEnd)
        Redraw();
}

void HexView::OnLeftButtonUp()
{
    dragPending = false;
    if (HasSelection())
        face.CaptureMouse(false);
}

// The wheel scrolls the view and leaves the caret on its byte; a touchpad's small steps add up to whole rows.
void HexView::OnWheel(int delta, int rowsPerNotch)
{
    if (!data)
        return;
    wheelRemainder += delta * rowsPerNotch;
    const int rows = wheelRemainder / kWheelNotch;
    wheelRemainder -= rows * kWheelNotch;
    const bool previousHold = std::exchange(holdCaretAddress, true);
    for (int row = 0; row < std::abs(rows); ++row)
        VerticalScroll(rows > 0 ? HexScrollRequest::LineUp : HexScrollRequest::LineDown);
    holdCaretAddress = previousHold;
}

void HexView::OnSetFocus()
{
    if (data && !HasSelection()) {
        CreateCaretForPosition();
        PlaceCaret();
    }
}

void HexView::OnKillFocus()
{
    DestroyCaret();
}

} // namespace corvane
