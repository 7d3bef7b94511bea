// Fonts asked for by cell height: a positive font height in logical units is
// the height of a character cell, ascent and descent together, not the size
// of the letters' em.
#pragma once

#include <QFont>

namespace corvane {

// The font at the largest pixel size whose line height does not exceed the
// cell height (at least one pixel).
QFont FitCellHeight(QFont font, int cellHeight);

} // namespace corvane
