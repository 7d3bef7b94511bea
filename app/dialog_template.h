// The machinery that turns a dialog template (dialog_template_data.h) into
// Qt widgets.
//
// A template gives every control a kind, a text and a rectangle in dialog
// units. Dialog units come from the template font's base units: x × average
// character width / 4 and y × character height / 8, the average width being
// that of the 52 Latin letters rounded the usual way. Controls are placed
// once, in pixels, and keep their places when the window is resized.
//
// The templates are drawn up in 8-point "MS Shell Dlg", whose base units are
// 6 × 13 pixels at 96 dpi. That face does not exist here, and the widths of
// the sans faces that stand in for it differ from machine to machine (the
// usual one gives 7 × 13, a window far too wide for a laptop), so the grid of
// that face is taken as it is, 6 × 13 scaled with the screen's dpi; only the
// text is drawn in the stand-in face.
#pragma once

#include <functional>
#include <vector>

#include <QFont>
#include <QRect>

#include "app/dialog_template_data.h"

class QWidget;

namespace corvane {

struct DialogBaseUnits {
    int x = 0;  // average character width, pixels
    int y = 0;  // character height, pixels
};

// Base units of a font: (width of "A..Za..z" / 26 + 1) / 2 and the line height.
DialogBaseUnits BaseUnitsOf(const QFont& font);
// Base units of a template font at a logical dpi: 6 × 13 at 96 dpi for
// 8-point "MS Shell Dlg" and its kin, scaled with the dpi and rounded; other
// faces and sizes are measured.
DialogBaseUnits TemplateBaseUnits(const char* face, int pointSize, double dpi);
// The logical dpi of the screen the widget is on.
double LogicalDpi(const QWidget* widget);
// Dialog units to pixels, each value rounded to the nearest pixel.
QRect MapDialogRect(const DialogRect& rect, DialogBaseUnits units);

// The family a template face stands for. "MS Shell Dlg" and its kin are
// "DejaVu Sans Condensed" when it is installed, whose letters are as wide as
// the reference face's (the plain sans faces are a sixth wider, and the
// template's texts would not fit their places), else the desktop's sans-serif
// font; other faces are asked for by name.
QString MapFontFace(const char* face);
// The template font: the face at a point size.
QFont TemplateFont(const char* face, int pointSize);
// A font asked for by cell height in pixels (a positive logical height):
// the largest pixel size whose line height does not exceed it.
QFont CellHeightFont(const char* face, int height);

// Supplies the widget for a control id, or nullptr to let the machinery make
// a standard one for the control's kind.
using ControlBinder = std::function<QWidget*(int id)>;

// Builds the template into a dialog: caption, template font, client size and
// every control, in template order (which is also the tab order). Returns the
// widgets in template order. Group boxes lie below the other controls and let
// the mouse through, as frames should.
//
// Enter: every push button takes Enter while it has the focus, and the
// dialog's default button takes it while a control that is not a push button
// has the focus (doing nothing when that button is disabled). The dialog
// manager this mirrors keeps one default id: when several buttons of a
// template are marked default, each one created takes the mark from the one
// before, so the LAST default push button in template order is the dialog's
// default. A multi-line edit hands Enter to the dialog in the same way;
// Ctrl+Enter starts a new line in it.
std::vector<QWidget*> CreateDialogControls(QWidget* dialog, const DialogTemplate& dialogTemplate,
                                           const ControlBinder& binder);

// The control of a dialog with the given id, nullptr when there is none.
QWidget* FindDialogControl(const QWidget* dialog, int id);
// The template rectangle a control was placed from, in pixels.
QRect ControlTemplateRect(const QWidget* control);

// Makes the font that of the dialog and of every direct child, then gives the
// drop-down lists the height their new font needs, and texts lower than one
// line of it that line's height. A text with room for one line only is not
// wrapped; where it is a little wider than its place, its letters are set a
// little closer so that it fits.
void ApplyDialogFont(QWidget* dialog, const QFont& font);

}  // namespace corvane
