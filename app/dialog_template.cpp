#include "app/dialog_template.h"

#include <algorithm>

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVariant>

#include "app/combo_box.h"
#include "app/dialog_resources.h"
#include "app/manual_check_box.h"
#include "app/spin_button_ctrl.h"

namespace corvane {

namespace {

constexpr const char* kControlIdProperty = "corvaneControlId";
constexpr const char* kTemplateRectProperty = "corvaneTemplateRect";

// Multiplies and divides, rounding half away from zero.
int MulDiv(int value, int multiplier, int divisor)
{
    const long long product = static_cast<long long>(value) * multiplier;
    const long long half = divisor / 2;
    return static_cast<int>(product >= 0 ? (product + half) / divisor : (product - half) / divisor);
}

QWidget* MakeStandardControl(const DialogControl& control)
{
    switch (control.kind) {
    case ControlKind::Label:
    case ControlKind::Picture:
        return new QLabel;
    case ControlKind::GroupBox:
        return new QGroupBox;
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
    return new QWidget;
}

Qt::Alignment TextAlignment(const DialogControl& control)
{
    return ((control.flags & kRightAligned) != 0 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop;
}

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
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromUtf8(control.text));
    label->setAlignment(TextAlignment(control));
    label->setWordWrap(true);
}

void ConfigureEdit(QWidget* widget, const DialogControl& control)
{
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(QString::fromUtf8(control.text));
        edit->setReadOnly((control.flags & kReadOnly) != 0);
        edit->setFrame((control.flags & kBorder) != 0);
        if ((control.flags & kDigitsOnly) != 0) {
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
        }
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) {
        text->setPlainText(QString::fromUtf8(control.text));
        text->setReadOnly((control.flags & kReadOnly) != 0);
        text->setFrameShape((control.flags & kBorder) != 0 ? QFrame::StyledPanel : QFrame::NoFrame);
        text->setVerticalScrollBarPolicy((control.flags & kVerticalScroll) != 0 ? Qt::ScrollBarAlwaysOn
                                                                                : Qt::ScrollBarAlwaysOff);
        text->setHorizontalScrollBarPolicy((control.flags & kHorizontalScroll) != 0 ? Qt::ScrollBarAlwaysOn
                                                                                    : Qt::ScrollBarAlwaysOff);
        text->setLineWrapMode((control.flags & kHorizontalScroll) != 0 ? QPlainTextEdit::NoWrap
                                                                       : QPlainTextEdit::WidgetWidth);
    }
}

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
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        widget->setFocusPolicy(Qt::NoFocus);
        break;
    case ControlKind::PushButton:
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            button->setText(text);
            // Enter presses the focused button; the dialog's default is its OK button.
            button->setAutoDefault(true);
            button->setDefault(control.id == 1 && (control.flags & kDefaultButton) != 0);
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
    QRect rect = pixels;
    rect.setHeight(widget->sizeHint().height());
    return rect;
}

}  // namespace

DialogBaseUnits BaseUnitsOf(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(width / 26 + 1) / 2, metrics.height()};
}

QRect MapDialogRect(const DialogRect& rect, DialogBaseUnits units)
{
    return {MulDiv(rect.x, units.x, 4), MulDiv(rect.y, units.y, 8), MulDiv(rect.cx, units.x, 4),
            MulDiv(rect.cy, units.y, 8)};
}

QString MapFontFace(const char* face)
{
    const QString name = QString::fromUtf8(face);
    if (name.compare("MS Shell Dlg", Qt::CaseInsensitive) == 0 ||
        name.compare("MS Shell Dlg 2", Qt::CaseInsensitive) == 0 ||
        name.compare("MS Sans Serif", Qt::CaseInsensitive) == 0) {
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }
    return name;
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
    for (int pixels = height; pixels > 1; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).height() <= height) {
            break;
        }
    }
    return font;
}

std::vector<QWidget*> CreateDialogControls(QWidget* dialog, const DialogTemplate& dialogTemplate,
                                           const ControlBinder& binder)
{
    dialog->setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
    const QFont font = TemplateFont(dialogTemplate.fontFace, dialogTemplate.fontPointSize);
    dialog->setFont(font);
    const DialogBaseUnits units = BaseUnitsOf(font);
    dialog->resize(MapDialogRect({0, 0, dialogTemplate.cx, dialogTemplate.cy}, units).size());

    std::vector<QWidget*> widgets;
    std::vector<QWidget*> groups;
    for (const DialogControl& control : dialogTemplate.controls) {
        QWidget* widget = binder ? binder(control.id) : nullptr;
        if (widget == nullptr) {
            widget = MakeStandardControl(control);
        }
        widget->setParent(dialog);
        widget->setProperty(kControlIdProperty, control.id);
        const QRect pixels = MapDialogRect(control.rect, units);
        widget->setProperty(kTemplateRectProperty, pixels);
        ConfigureControl(widget, control, pixels);
        widget->setGeometry(control.kind == ControlKind::DropDownList ? ClosedListRect(widget, pixels) : pixels);
        widget->setEnabled((control.flags & kDisabled) == 0);
        widget->setVisible((control.flags & kHidden) == 0);
        if (control.kind == ControlKind::GroupBox) {
            groups.push_back(widget);
        }
        widgets.push_back(widget);
    }
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
        (*it)->lower();
    }
    return widgets;
}

QWidget* FindDialogControl(const QWidget* dialog, int id)
{
    for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QVariant value = child->property(kControlIdProperty);
        if (value.isValid() && value.toInt() == id) {
            return child;
        }
    }
    return nullptr;
}

QRect ControlTemplateRect(const QWidget* control) { return control->property(kTemplateRectProperty).toRect(); }

void ApplyDialogFont(QWidget* dialog, const QFont& font)
{
    dialog->setFont(font);
    const int lineHeight = QFontMetrics(font).height();
    for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->setFont(font);
        if (qobject_cast<ComboBox*>(child) != nullptr) {
            child->setGeometry(ClosedListRect(child, ControlTemplateRect(child)));
        } else if (auto* label = qobject_cast<QLabel*>(child); label != nullptr && label->pixmap().isNull()) {
            // A text lower than one line of its font would lose the bottom of its letters.
            QRect rect = ControlTemplateRect(child);
            rect.setHeight(std::max(rect.height(), lineHeight));
            child->setGeometry(rect);
        }
    }
}

}  // namespace corvane
