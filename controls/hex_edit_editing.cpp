// The hex view's buffer changes and edit commands, the clipboard among them.
#include "controls/hex_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "controls/hex_edit_cells.h"

namespace corvane {

using namespace hex_edit_cells;

// ---------------------------------------------------------------------------------------------------------
// Buffer changes

bool HexEdit::SelDelete(std::int32_t start, std::int32_t end)
{
    // The range is half-open: with start equal to end nothing is removed, yet the buffer is still
    // replaced and the selection cleared.
    if (!data || start < 0 || start > end || end > length)
        return false;
    const std::int32_t newLength = length - (end - start);
    // One spare byte beyond the content.
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[newLength + 1]());
    // The nothrow new gives null on failure, and the old bytes and length are still untouched
    // here.
    if (!buffer)
        return false;
    std::copy_n(data.get(), start, buffer.get());
    // Deleting 2 to 5 from 10 bytes leaves 7: two from the front, then the five from offset 5
    // moved to offset 2. When the range reaches the end there is no tail to move.
    if (start < newLength)
        std::copy(data.get() + end, data.get() + length, buffer.get() + start);
    data = std::move(buffer);
    length = newLength;
    SetSel(-1, -1);
    // The caret may stand at length, just after the last byte, but not beyond it.
    if (caretAddress > length) {
        caretAddress = length;
        RepositionCaret(caretAddress);
    }
    // Painting is left to the caller, which may have more to change first.
    layoutDirty = true;
    return true;
}

// Opens a gap of zero bytes at position, where length itself means appending. Paste fills the gap;
// the Insert key leaves the zeros.
bool HexEdit::SelInsert(std::int32_t position, std::int32_t count)
{
    // Comparing with the room left below the maximum avoids the overflow that length + count could
    // cause.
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
    // A selection extended backwards has its end below its start. The swap is made in the members
    // themselves, so the anchor changes too.
    if (selEnd < selStart)
        std::swap(selStart, selEnd);
    start = std::clamp(selStart, 0, length);
    // Clamping from start upwards keeps start <= end, which SelDelete requires.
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
    // Set before the deletion, because SelDelete only moves a caret that would lie beyond the new
    // length.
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
            text += CharacterCell(data[index]);
        }
    } else {
        // Each byte takes three characters: 0x41 and 0x07 become "41 07 ", with the last space
        // kept.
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
    // The clipboard takes ownership of the mime object.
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
    // Must come first: SelDelete removes the bytes and clears the selection that Copy reads.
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
    // Raw bytes are preferred, since the text of a hex copy holds digits rather than the bytes
    // themselves. Other text goes in as UTF-8, so one character may become several bytes.
    if (mime->hasFormat(QString::fromLatin1(kBinaryDataMimeType))) {
        block = mime->data(QString::fromLatin1(kBinaryDataMimeType));
    } else if (mime->hasText()) {
        block = mime->text().toUtf8();
    } else {
        return;
    }
    // Checked before anything is deleted; it also keeps the cast below in range.
    if (block.size() > std::numeric_limits<std::int32_t>::max() - length)
        return;
    const auto size = static_cast<std::int32_t>(block.size());
    const std::int32_t saved = caretAddress;
    std::int32_t position = 0;
    std::int32_t start = 0;
    std::int32_t end = 0;
    if (!OrderedSelection(start, end)) {
        // On a byte's low digit the block goes in after that byte: a caret at 5 inserts at 6.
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
    // The end is exclusive, so length takes in the last byte.
    selEnd = length;
    DestroyCaret();
    Redraw();
}

void HexEdit::Undo()
{
    // No history is kept.
}

} // namespace corvane
