// The hex view's painting.
#include "controls/hex_edit.h"

#include <QImage>
#include <QLoggingCategory>
#include <QPainter>

#include "controls/hex_edit_cells.h"

namespace corvane {

namespace {

using namespace hex_edit_cells;

// One line per paint with the top index and the selection anchor; off unless enabled with
// QT_LOGGING_RULES="corvane.hexedit.debug=true".
Q_LOGGING_CATEGORY(lcHexEdit, "corvane.hexedit", QtWarningMsg)

QString HexCell(std::uint8_t byte)
{
    return QString(QChar(kHexDigits[byte >> 4])) + QChar(kHexDigits[byte & 0x0F]) + QChar(' ');
}

} // namespace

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

// Every character is drawn at the left of its own cell of the grid that the caret and the mouse use, whatever
// the font's own advance: a run of text at a fractional advance would drift from the grid along the row.
void HexEdit::DrawCells(QPainter& painter, int x, int y, const QString& text, const QColor& textColour,
    const QColor& backgroundColour) const
{
    painter.fillRect(QRect(x, y, static_cast<int>(text.size()) * charWidth, lineHeight), backgroundColour);
    painter.setPen(textColour);
    const int baseline = y + painter.fontMetrics().ascent();
    for (qsizetype cell = 0; cell < text.size(); ++cell) {
        if (text.at(cell) != QLatin1Char(' '))
            painter.drawText(x + static_cast<int>(cell) * charWidth, baseline, QString(text.at(cell)));
    }
}

void HexEdit::PaintAddresses(QPainter& painter, int bottom) const
{
    const char* format = wideAddress ? "%08X" : "%04X";
    for (std::int32_t index = topIndex, y = 0; index < length && y < bottom; index += bytesPerRow, y += lineHeight) {
        DrawCells(painter, addressColumnX, y,
            QString::asprintf(format, static_cast<unsigned>(firstAddress + static_cast<std::uint32_t>(index))),
            Qt::black, Qt::white);
    }
}

void HexEdit::PaintHex(QPainter& painter, int bottom) const
{
    PaintColumn(painter, bottom, hexColumnX, 3, InHexColumn(), &HexCell);
}

void HexEdit::PaintCharacters(QPainter& painter, int bottom) const
{
    PaintColumn(painter, bottom, charColumnX, 1, editMode == EditMode::Character,
        [](std::uint8_t byte) { return QString(QLatin1Char(CharacterCell(byte))); });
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
} // namespace corvane
