/*
 * Builds a dialog's widgets from a template that gives their places in dialog units.
 * CreateDialogControls works out a unit's size in pixels from the template's font and the screen's
 * resolution. For each control it then takes a widget from the binder or makes a standard one,
 * converts its rectangle and applies text, flags and place. The widget keeps its id and converted
 * rectangle as properties: FindDialogControl searches by the first, and ApplyDialogFont lays lists
 * and labels out again from the second. Both therefore depend on the dialog having been built
 * here.
 */
#include "app/dialog_template.h"

#include <algorithm>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTextDocument>
#include <QTextEdit>
#include <QVariant>

#include "app/combo_box.h"
#include "app/dialog_resources.h"
#include "app/group_box.h"
#include "app/manual_check_box.h"
#include "app/spin_button_ctrl.h"
#include "controls/cell_height_font.h"

namespace corvane {

namespace {

// Dynamic properties let any widget carry these values, whether it was made here or supplied by
// the binder, with no common base class.
constexpr const char* kControlIdProperty = "corvaneControlId";
constexpr const char* kTemplateRectProperty = "corvaneTemplateRect";

// The grid of the face the templates are drawn up in.
constexpr int kShellDialogPointSize = 8;
// Letter width and line height in pixels at kReferenceDpi; TemplateBaseUnits scales them for other
// resolutions.
constexpr DialogBaseUnits kShellDialogBaseUnits{6, 13};
constexpr double kReferenceDpi = 96.0;
// Stands in for "MS Shell Dlg": its letters are as wide as the reference's.
constexpr const char* kShellDialogStandIn = "DejaVu Sans Condensed";
// Space between a multi-line edit's frame and its text, pixels.
constexpr int kMultiLineEditMargin = 2;
// The closest a text's letters are set to make it fit its place.
constexpr int kTightestLetterSpacing = 80; // per cent of their advance

bool IsShellDialogFace(const QString& face)
{
    for (const char* kin : {"MS Shell Dlg", "MS Shell Dlg 2", "MS Sans Serif"}) {
        if (face.compare(QLatin1String(kin), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// Multiplies and divides, rounding half away from zero.
int MulDiv(int value, int multiplier, int divisor)
{
    // Widened to 64 bits so that the product cannot overflow. For 7 * 6 / 4 this gives (42 + 2) /
    // 4 = 11, and for -7 it gives (-42 - 2) / 4 = -11.
    const long long product = static_cast<long long>(value) * multiplier;
    const long long half = divisor / 2;
    return static_cast<int>(product >= 0 ? (product + half) / divisor : (product - half) / divisor);
}

// The widget comes back without a parent. CreateDialogControls gives it one, and the dialog then
// owns it.
QWidget* MakeStandardControl(const DialogControl& control)
{
    switch (control.kind) {
    case ControlKind::Label:
    case ControlKind::Picture:
        return new QLabel;
    case ControlKind::GroupBox:
        return new GroupBox;
    case ControlKind::PushButton:
        return new QPushButton;
    case ControlKind::CheckBox:
        if ((control.flags & kNotAutomatic) != 0) {
            return new ManualCheckBox;
        }
        return new QCheckBox;
    case ControlKind::Edit:
        if ((control.flags & kMultiLine) != 0) {
            return new QPlainTextEdit;
        }
        return new QLineEdit;
    case ControlKind::DropDownList:
        return new ComboBox;
    case ControlKind::Spin:
        return new SpinButtonCtrl;
    case ControlKind::ProgressBar:
        return new QProgressBar;
    case ControlKind::Custom:
        break;
    }
    // A custom control the binder did not supply becomes a plain empty widget, which still takes
    // its place and can be found by id.
    return new QWidget;
}

Qt::Alignment TextAlignment(const DialogControl& control)
{
    return ((control.flags & kRightAligned) != 0 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop;
}

// A picture is scaled to the control's place, so the rectangle has to be in pixels already. Its
// text is not used.
void ConfigureLabel(QLabel* label, const DialogControl& control, const QRect& pixels)
{
    if (control.kind == ControlKind::Picture) {
        const Qt::Alignment where = (control.flags & kCentreImage) != 0 ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop;
        label->setAlignment(where);
        label->setPixmap(ResourceBitmap(control.resource, pixels.size()));
        if ((control.flags & kTransparent) != 0) {
            label->setAutoFillBackground(false);
        }
        return;
    }
    // Without this, Qt guesses the format, and a text that looks like markup would be shown as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromUtf8(control.text));
    label->setAlignment(TextAlignment(control));
}

// A text with room for one line is not wrapped; where it is wider than its
// place, its letters are set closer, as little as it needs.
void FitLabelText(QLabel* label)
{
    // A label showing a picture has no text to fit.
    if (!label->pixmap().isNull()) {
        return;
    }
    QFont font = label->font();
    // A label can come through here again after a change of font; starting from 100 keeps an
    // earlier tightening from carrying over.
    font.setLetterSpacing(QFont::PercentageSpacing, 100);
    // With a line height of 13, a label 25 pixels high counts as one line and one of 26 is
    // wrapped.
    const bool oneLine = label->height() < 2 * QFontMetrics(font).height() && !label->text().contains('\n');
    label->setWordWrap(!oneLine);
    // Goes down one per cent at a time and stops at the first spacing that fits. At 80 it stops in
    // any case, and a text still too wide is cut off at the label's edge.
    for (int spacing = 99; oneLine && spacing >= kTightestLetterSpacing
         && QFontMetrics(font).horizontalAdvance(label->text()) > label->width();
         --spacing) {
        font.setLetterSpacing(QFont::PercentageSpacing, spacing);
    }
    label->setFont(font);
}

// Enter in a multi-line edit goes to the dialog, which presses its default
// button; Ctrl+Enter starts a new line in an edit that can be written to.
class MultiLineEnterKeys : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true keeps the key from the edit; returning false lets the edit handle it as
    // usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) {
            return false;
        }
        auto* edit = qobject_cast<QWidget*>(watched);
        if ((key->modifiers() & Qt::ControlModifier) != 0) {
            if (auto* plain = qobject_cast<QPlainTextEdit*>(edit); plain != nullptr && !plain->isReadOnly()) {
                plain->insertPlainText(QStringLiteral("\n"));
            } else if (auto* text = qobject_cast<QTextEdit*>(edit); text != nullptr && !text->isReadOnly()) {
                text->insertPlainText(QStringLiteral("\n"));
            }
            // Also reached for a read-only edit, where Ctrl+Enter then does nothing.
            return true;
        }
        // The window gets a copy, while the original is consumed so that the edit does not start a
        // new line as well. sendEvent delivers before it returns, so the event may live on the
        // stack.
        QKeyEvent forwarded(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
        QCoreApplication::sendEvent(edit->window(), &forwarded);
        return true;
    }
};

// A multi-line edit: a plain-text edit, or a text edit holding plain text.
template <typename MultiLine> void ConfigureMultiLine(MultiLine* text, const DialogControl& control)
{
    text->setPlainText(QString::fromUtf8(control.text));
    text->setReadOnly((control.flags & kReadOnly) != 0);
    text->setFrameShape((control.flags & kBorder) != 0 ? QFrame::StyledPanel : QFrame::NoFrame);
    // The bars are either shown permanently or not at all, so the width left for the text does not
    // change as the text grows.
    text->setVerticalScrollBarPolicy(
        (control.flags & kVerticalScroll) != 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    text->setHorizontalScrollBarPolicy(
        (control.flags & kHorizontalScroll) != 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // An edit that scrolls sideways must not wrap; one without that flag wraps at its own width,
    // or long lines would run out of reach.
    text->setLineWrapMode((control.flags & kHorizontalScroll) != 0 ? MultiLine::NoWrap : MultiLine::WidgetWidth);
    // The platform's edit starts its text at the top of its client area,
    // with a narrow margin at the sides: a box of the template shows as
    // many lines as the platform's does.
    text->document()->setDocumentMargin(kMultiLineEditMargin);
    // The filter is a child of the edit and is deleted with it.
    text->installEventFilter(new MultiLineEnterKeys(text));
}

// Goes by the widget's real class and not by the flags, because the binder may supply a text edit
// where a plain-text edit would have been made. A widget of another class is left as it is.
void ConfigureEdit(QWidget* widget, const DialogControl& control)
{
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(QString::fromUtf8(control.text));
        edit->setReadOnly((control.flags & kReadOnly) != 0);
        edit->setFrame((control.flags & kBorder) != 0);
        if ((control.flags & kDigitsOnly) != 0) {
            // The pattern accepts an empty text, so the field can be cleared while typing; a sign
            // or a blank cannot be typed. The edit owns the validator.
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
        }
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        ConfigureMultiLine(plain, control);
    } else if (auto* text = qobject_cast<QTextEdit*>(widget)) {
        // Pasted text loses its formatting, so the edit goes on holding plain text.
        text->setAcceptRichText(false);
        ConfigureMultiLine(text, control);
    }
}

// Each cast guards against a widget from the binder that is not of the class the template's kind
// suggests: such a widget keeps its own text and settings.
void ConfigureControl(QWidget* widget, const DialogControl& control, const QRect& pixels)
{
    const QString text = QString::fromUtf8(control.text);
    switch (control.kind) {
    case ControlKind::Label:
    case ControlKind::Picture:
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            ConfigureLabel(label, control, pixels);
        }
        break;
    case ControlKind::GroupBox:
        if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            group->setTitle(text);
        }
        // The controls a group box frames are its siblings, not its children, so it must not catch
        // the mouse over them.
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        widget->setFocusPolicy(Qt::NoFocus);
        break;
    case ControlKind::PushButton:
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            button->setText(text);
            // Enter presses the focused button; the dialog's default is chosen once all are made.
            button->setAutoDefault(true);
            button->setDefault(false);
        }
        break;
    case ControlKind::CheckBox:
        if (auto* check = qobject_cast<QCheckBox*>(widget)) {
            check->setText(text);
        }
        break;
    case ControlKind::Edit:
        ConfigureEdit(widget, control);
        break;
    case ControlKind::DropDownList:
        if (auto* combo = qobject_cast<ComboBox*>(widget)) {
            combo->SetSorted((control.flags & kSorted) != 0);
        }
        break;
    case ControlKind::Spin:
        if (auto* spin = qobject_cast<SpinButtonCtrl*>(widget)) {
            spin->SetArrowKeys((control.flags & kArrowKeys) != 0);
        }
        break;
    case ControlKind::ProgressBar:
        if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
            // Matches the per cent values that DialogFace::SetProgress passes.
            bar->setRange(0, 100);
            bar->setValue(0);
            bar->setTextVisible(false);
        }
        break;
    case ControlKind::Custom:
        break;
    }
}

// A drop-down list's template height includes its list; the closed control
// is as high as its font needs.
QRect ClosedListRect(QWidget* widget, const QRect& pixels)
{
    // Place and width stay as in the template. The height comes from the size hint, so the widget
    // must have its final font by now.
    QRect rect = pixels;
    rect.setHeight(widget->sizeHint().height());
    return rect;
}

}  // namespace

// Gives the average letter width, rounded, and the line height. For a width of 338 over the 52
// letters, 338 / 26 = 13 and (13 + 1) / 2 = 7, where the exact average is 6.5.
DialogBaseUnits BaseUnitsOf(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(width / 26 + 1) / 2, metrics.height()};
}

DialogBaseUnits TemplateBaseUnits(const char* face, int pointSize, double dpi)
{
    // For the shell face at its usual size the units are fixed, so a dialog's proportions do not
    // depend on which fonts are installed. At 144 dpi, 6 and 13 become 9 and 20.
    if (IsShellDialogFace(QString::fromUtf8(face)) && pointSize == kShellDialogPointSize) {
        const auto scale = [dpi](int pixels) { return static_cast<int>(pixels * dpi / kReferenceDpi + 0.5); };
        return {scale(kShellDialogBaseUnits.x), scale(kShellDialogBaseUnits.y)};
    }
    QFont font = TemplateFont(face, pointSize);
    // The size is set in pixels for the dpi passed in, so Qt's own resolution does not enter the
    // measurement: 8 points at 96 dpi give 11 pixels.
    font.setPixelSize(static_cast<int>(pointSize * dpi / 72.0 + 0.5));
    return BaseUnitsOf(font);
}

// Accepts a null widget. Without a screen of its own it takes the primary one, and without that
// the reference value, so the result can be used as a scale.
double LogicalDpi(const QWidget* widget)
{
    const QScreen* screen = widget != nullptr ? widget->screen() : nullptr;
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen != nullptr ? screen->logicalDotsPerInch() : kReferenceDpi;
}

// A horizontal dialog unit is a quarter of the letter width, a vertical one an eighth of the line
// height. With units of 6 and 13, a control of 50 x 14 becomes 75 x 23 pixels. Place and size are
// rounded separately.
QRect MapDialogRect(const DialogRect& rect, DialogBaseUnits units)
{
    return {MulDiv(rect.x, units.x, 4), MulDiv(rect.y, units.y, 8), MulDiv(rect.cx, units.x, 4),
            MulDiv(rect.cy, units.y, 8)};
}

QString MapFontFace(const char* face)
{
    const QString name = QString::fromUtf8(face);
    if (!IsShellDialogFace(name)) {
        return name;
    }
    if (QFontDatabase::hasFamily(QString::fromUtf8(kShellDialogStandIn))) {
        return QString::fromUtf8(kShellDialogStandIn);
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

QFont TemplateFont(const char* face, int pointSize)
{
    QFont font(MapFontFace(face));
    font.setPointSize(pointSize);
    font.setWeight(QFont::Normal);
    return font;
}

QFont CellHeightFont(const char* face, int height)
{
    QFont font(MapFontFace(face));
    font.setWeight(QFont::Normal);
    return FitCellHeight(font, height);
}

// Returns the widgets in template order, whatever their stacking. The dialog becomes the parent of
// the binder's widgets too. One that is a member of the dialog is destroyed before the dialog's
// QWidget base and leaves its parent then, so it is not deleted twice.
std::vector<QWidget*> CreateDialogControls(QWidget* dialog, const DialogTemplate& dialogTemplate,
                                           const ControlBinder& binder)
{
    dialog->setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
    const QFont font = TemplateFont(dialogTemplate.fontFace, dialogTemplate.fontPointSize);
    dialog->setFont(font);
    const DialogBaseUnits units
        = TemplateBaseUnits(dialogTemplate.fontFace, dialogTemplate.fontPointSize, LogicalDpi(dialog));
    dialog->resize(MapDialogRect({0, 0, dialogTemplate.cx, dialogTemplate.cy}, units).size());

    std::vector<QWidget*> widgets;
    std::vector<QWidget*> groups;
    QPushButton* defaultButton = nullptr;
    for (const DialogControl& control : dialogTemplate.controls) {
        // An empty binder, or one that returns nullptr for an id, leads to a standard control.
        QWidget* widget = binder ? binder(control.id) : nullptr;
        if (widget == nullptr) {
            widget = MakeStandardControl(control);
        }
        // Comes before the measuring below: a widget without a font of its own takes over the
        // dialog's when it gets its parent, and the list height and label fit depend on that font.
        widget->setParent(dialog);
        widget->setProperty(kControlIdProperty, control.id);
        const QRect pixels = MapDialogRect(control.rect, units);
        // Keeps the template's rectangle and not the closed list's, so that ApplyDialogFont can
        // start from the original each time.
        widget->setProperty(kTemplateRectProperty, pixels);
        ConfigureControl(widget, control, pixels);
        widget->setGeometry(control.kind == ControlKind::DropDownList ? ClosedListRect(widget, pixels) : pixels);
        widget->setEnabled((control.flags & kDisabled) == 0);
        // Changing a widget's parent hides it, so showing has to be asked for as well as hiding.
        widget->setVisible((control.flags & kHidden) == 0);
        if (control.kind == ControlKind::GroupBox) {
            groups.push_back(widget);
        }
        // Needs the geometry set above, since the text is fitted to the label's actual size.
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            FitLabelText(label);
        }
        if (auto* button = qobject_cast<QPushButton*>(widget);
            button != nullptr && (control.flags & kDefaultButton) != 0) {
            defaultButton = button; // a later default takes the mark from an earlier one
        }
        widgets.push_back(widget);
    }
    if (defaultButton != nullptr) {
        defaultButton->setDefault(true);
    }
    // Group boxes go beneath all other controls, or they could cover those they frame. Working
    // from last to first leaves the first one lowest, so they keep their order among themselves.
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
        (*it)->lower();
    }
    return widgets;
}

// Searches direct children, the level at which CreateDialogControls puts its controls. With a
// duplicate id the first one found is returned.
QWidget* FindDialogControl(const QWidget* dialog, int id)
{
    for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QVariant value = child->property(kControlIdProperty);
        // A child without the property would read as 0, so the validity test keeps it from
        // matching an id of 0.
        if (value.isValid() && value.toInt() == id) {
            return child;
        }
    }
    return nullptr;
}

// A widget that was not placed by CreateDialogControls gives a null rectangle.
QRect ControlTemplateRect(const QWidget* control) { return control->property(kTemplateRectProperty).toRect(); }

// Changes the font of a dialog already built. The dialog and most controls keep their size;
// drop-down lists and text labels are placed again.
void ApplyDialogFont(QWidget* dialog, const QFont& font)
{
    dialog->setFont(font);
    const int lineHeight = QFontMetrics(font).height();
    for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Set on each child because FitLabelText has given the labels fonts of their own, which
        // would not follow the dialog's.
        child->setFont(font);
        // The new place is worked out from the saved rectangle and not the current one, so
        // repeated calls do not add up.
        if (qobject_cast<ComboBox*>(child) != nullptr) {
            child->setGeometry(ClosedListRect(child, ControlTemplateRect(child)));
        } else if (auto* label = qobject_cast<QLabel*>(child); label != nullptr && label->pixmap().isNull()) {
            // A text lower than one line of its font would lose the bottom of its letters.
            QRect rect = ControlTemplateRect(child);
            rect.setHeight(std::max(rect.height(), lineHeight));
            child->setGeometry(rect);
            FitLabelText(label);
        }
    }
}

}  // namespace corvane
