// The hex view's painting: which text each cell shows and in which colours.
#include "controls/hex_view.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "controls/hex_view_cells.h"

namespace corvane {

namespace {

using namespace hex_view_cells;

// A byte in the hex column: two upper-case digits and a blank.
void HexCell(std::uint8_t byte, char* cell)
{
    // The high nibble goes first: 0x4F becomes "4F ". No terminator is written, so the caller must
    // know the cell's width.
    cell[0] = kHexDigits[byte >> 4];
    cell[1] = kHexDigits[byte & 0x0F];
    cell[2] = ' ';
}

// Fills one character only, which is why Paint passes a width of 1 along with it.
void CharacterColumnCell(std::uint8_t byte, char* cell)
{
    cell[0] = CharacterCell(byte);
}

} // namespace

void HexView::Paint(HexViewCanvas& canvas)
{
    if (!data)
        return;
    // Edits only mark the layout as dirty, so it is brought up to date here, before any position
    // below is used.
    if (layoutDirty)
        Layout();
    // Rounded down to whole rows: a height of 100 with rows of 16 gives 96, so six rows are drawn
    // and the last 4 pixels are left blank.
    const int bottom = (face.ClientHeight() / lineHeight) * lineHeight;
    if (showAddress)
        PaintAddresses(canvas, bottom);
    if (showHex)
        PaintColumn(canvas, bottom, hexColumnX, 3, InHexColumn(), &HexCell);
    if (showCharacters)
        PaintColumn(canvas, bottom, charColumnX, 1, editMode == EditMode::Character, &CharacterColumnCell);
}

void HexView::PaintAddresses(HexViewCanvas& canvas, int bottom) const
{
    const char* format = wideAddress ? "%08X" : "%04X";
    char text[12];
    for (std::int32_t index = topIndex, y = 0; index < length && y < bottom; index += bytesPerRow, y += lineHeight) {
        std::snprintf(
            text, sizeof text, format, static_cast<unsigned>(firstAddress + static_cast<std::uint32_t>(index)));
        canvas.DrawCells(addressColumnX, y, text, HexCellColours::Plain);
    }
}

// One column of cells: whole rows in black on white, or, in the column the selection was made in, cell by cell
// with the selection highlighted.
void HexView::PaintColumn(HexViewCanvas& canvas, int bottom, int columnX, int cellCharacters, bool holdsSelection,
    void (*cellText)(std::uint8_t, char*)) const
{
    char cell[3];
    // The view looks into the cell buffer, so each call of cellText changes the text it gives
    // without building a new view.
    const std::string_view cellView(cell, static_cast<std::size_t>(cellCharacters));
    if (!HasSelection() || !holdsSelection) {
        std::string line;
        for (std::int32_t index = topIndex, y = 0; index < length && y < bottom;
             index += bytesPerRow, y += lineHeight) {
            line.clear();
            // The last row stops at the end of the bytes and may be short.
            for (std::int32_t column = 0; column < bytesPerRow && index + column < length; ++column) {
                cellText(data[index + column], cell);
                line += cellView;
            }
            canvas.DrawCells(columnX, y, line, HexCellColours::Plain);
        }
        return;
    }
    // A selection made backwards has its end before its start; it is ordered in locals because
    // painting must not change it.
    const std::int32_t low = std::min(selStart, selEnd);
    const std::int32_t high = std::max(selStart, selEnd);
    int x = columnX;
    int y = 0;
    std::int32_t column = 0;
    for (std::int32_t index = topIndex; index < length && y < bottom; ++index) {
        cellText(data[index], cell);
        // The upper end is exclusive: with ends 2 and 5, bytes 2 to 4 are highlighted and byte 5
        // onwards takes the colours for what follows the selection.
        const HexCellColours colours = index < low ? HexCellColours::Plain
            : index < high                         ? HexCellColours::Selected
                                                   : HexCellColours::AfterSelection;
        canvas.DrawCells(x, y, cellView, colours);
        x += cellCharacters * charWidth;
        if (++column == bytesPerRow) {
            column = 0;
            x = columnX;
            y += lineHeight;
        }
    }
}

} // namespace corvane
