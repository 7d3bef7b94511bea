/*
 * Steps the pixel size down from the cell height until the measured line fits; heights below 2 go
 * straight to size 1.
 */
#include "controls/cell_height_font.h"

#include <QFontMetrics>

namespace corvane {

QFont FitCellHeight(QFont font, int cellHeight)
{
    for (int pixels = cellHeight; pixels > 1; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).height() <= cellHeight) {
            return font;
        }
    }
    font.setPixelSize(1);
    return font;
}

} // namespace corvane
