// The application's resources in Qt's terms: the string table as text, the
// icon group and the picture (the templates are in dialog_templates.h).
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

#include "app/dialog_template.h"
#include "app/dialog_templates.h"

namespace corvane {

// A string of the string table; empty when there is none with that id.
QString LoadResourceString(int id);

// The icon group as an icon of several sizes; a null icon for an unknown id.
QIcon ResourceIcon(int id);
// A picture drawn as large as fits in the given size, keeping its shape.
QPixmap ResourceBitmap(int id, QSize fit);

}  // namespace corvane
