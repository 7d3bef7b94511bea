// The hex view's buffer changes and edit commands, the clipboard among them.
#include "controls/hex_view.h"

#include <algorithm>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "controls/hex_view_cells.h"

namespace corvane {

using namespace hex_view_cells;

// ---------------------------------------------------------------------------------------------------------
// Buffer changes

bool HexView::SelDelete(std::int32_t start, std::int32_t end)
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

bool HexView::SelInsert(std::int32_t position, std::int32_t count)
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
bool HexView::OrderedSelection(std::int32_t& start, std::int32_t& end)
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

bool HexView::OnEditCommand(int id)
{
    switch (id) {
    case kHexEditClear:
        Clear();
        return true;
    case kHexEditCopy:
        Copy();
        return true;
    case kHexEditCut:
        Cut();
        return true;
    case kHexEditPaste:
        Paste();
        return true;
    case kHexEditSelectAll:
        SelectAll();
        return true;
    case kHexEditUndo:
        Undo();
        return true;
    default:
        return false;
    }
}

// The selection's ends in order, when the bytes may change and there is a selection.
bool HexView::ChangeableSelection(std::int32_t& start, std::int32_t& end)
{
    return data && !readOnly && OrderedSelection(start, end);
}

void HexView::Clear()
{
    std::int32_t start = 0;
    std::int32_t end = 0;
    if (!ChangeableSelection(start, end))
        return;
    caretAddress = start;
    SelDelete(start, end);
    RepositionCaret(caretAddress);
    Redraw();
}

// The raw selected bytes under "BinaryData" and, as text, the character column's cells when the caret is there,
// else each byte's two hex digits and a blank. An empty selection has nothing to copy and leaves the clipboard as
// it was.
void HexView::Copy()
{
    if (!data)
        return;
    std::int32_t start = 0;
    std::int32_t end = 0;
    if (!OrderedSelection(start, end) || start == end)
        return;
    const std::span<const std::uint8_t> raw(data.get() + start, static_cast<std::size_t>(end - start));
    std::string text;
    if (editMode == EditMode::Character) {
        text.reserve(raw.size());
        for (const std::uint8_t byte : raw)
            text += CharacterCell(byte);
    } else {
        text.reserve(3 * raw.size());
        for (const std::uint8_t byte : raw) {
            text += kHexDigits[byte >> 4];
            text += kHexDigits[byte & 0x0F];
            text += ' ';
        }
    }
    face.PutOnClipboard(raw, text);
}

void HexView::Cut()
{
    std::int32_t start = 0;
    std::int32_t end = 0;
    if (!ChangeableSelection(start, end))
        return;
    Copy();
    SelDelete(start, end);
    Redraw();
}

void HexView::Paste()
{
    if (!data || readOnly)
        return;
    std::vector<std::uint8_t> block;
    if (!face.TakeFromClipboard(block))
        return;
    if (block.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - length))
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
    std::copy_n(block.data(), size, data.get() + position);
    caretAddress = saved;
    Redraw();
}

void HexView::SelectAll()
{
    if (!data)
        return;
    selStart = 0;
    selEnd = length;
    DestroyCaret();
    Redraw();
}

void HexView::Undo()
{
    // No history is kept.
}

} // namespace corvane
