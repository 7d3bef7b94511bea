/*
 * Lends a line edit and a spin control to the ranged field's rules, which reach them through the
 * private overrides. A text change, typed or written, runs UpdateBackground, which asks CtlColor
 * for a colour. Asking also moves the spin control, so CtlColor is no mere query.
 */
#include "app/ranged_c_edit.h"

#include <QPalette>

namespace corvane {

RangedCEdit::RangedCEdit(
    SpinButtonCtrl* spin, std::int32_t minimum, std::int32_t maximum, std::int32_t step, QWidget* parent)
    : QLineEdit(parent), spin(spin), field(minimum, maximum, step)
{
    // The platform asks for the colours each time the text changes.
    connect(this, &QLineEdit::textChanged, this, &RangedCEdit::UpdateBackground);
}

RangedCEdit::~RangedCEdit() = default;

bool RangedCEdit::SetValue(std::int32_t value)
{
    const bool changed = field.SetValue(*this, value);
    // Setting identical text emits no textChanged, so the colour and the spin control are brought
    // up to date here as well.
    UpdateBackground();
    return changed;
}

std::optional<QColor> RangedCEdit::CtlColor()
{
    switch (field.Background(*this)) {
    case FieldBackground::Default:
        return std::nullopt;
    case FieldBackground::InRange:
        return QColor::fromRgb(kInRangeColour);
    case FieldBackground::OutOfRange:
        break;
    }
    return QColor::fromRgb(kOutOfRangeColour);
}

void RangedCEdit::UpdateBackground()
{
    const std::optional<QColor> colour = CtlColor();
    if (!colour) {
        // An emptied field drops the colour left by earlier text; a default palette sets none of
        // its own.
        setPalette(QPalette());
        return;
    }
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, *colour);
    setPalette(palette);
}

std::string RangedCEdit::FieldText() const
{
    return text().toStdString();
}

void RangedCEdit::SetFieldText(const std::string& value)
{
    setText(QString::fromStdString(value));
}

void RangedCEdit::TieSpin(std::int32_t minimum, std::int32_t maximum, std::uint32_t step)
{
    spin->SetRange32(minimum, maximum);
    spin->SetAccel({SpinButtonCtrl::Accel{0, step}});
    spin->SetBuddy(this);
}

void RangedCEdit::SetSpinPosition(std::int32_t position)
{
    spin->SetPos32(position);
}

} // namespace corvane
