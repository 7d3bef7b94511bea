#include "app/ranged_c_edit.h"

#include <QPalette>

#include "app/decimal_text.h"
#include "support/beep.h"

namespace corvane {

RangedCEdit::RangedCEdit(SpinButtonCtrl* spin, std::int32_t minimum, std::int32_t maximum, std::int32_t step,
                         QWidget* parent)
    : QLineEdit(parent),
      spin(spin),
      minimum(minimum),
      maximum(maximum),
      acceleration{0, static_cast<std::uint32_t>(step)}
{
    // The platform asks for the colours each time the text changes.
    connect(this, &QLineEdit::textChanged, this, &RangedCEdit::UpdateBackground);
}

RangedCEdit::~RangedCEdit() = default;

bool RangedCEdit::SetValue(std::int32_t value)
{
    if (!initialised) {
        spin->SetRange32(minimum, maximum);
        spin->SetAccel({acceleration});
        spin->SetBuddy(this);
        initialised = true;
    }
    const std::int32_t current = ReadDecimalInteger(text());
    const bool changed = value != current;
    if (changed) {
        if (value > maximum) {
            value = maximum;
            Beep(kBeepFrequencyHz, kBeepDurationMs);
        } else if (value < minimum) {
            value = minimum;
            Beep(kBeepFrequencyHz, kBeepDurationMs);
        }
        spin->SetPos32(value);
    }
    setText(QString::number(static_cast<std::uint32_t>(value)));
    UpdateBackground();
    return changed;
}

std::optional<QColor> RangedCEdit::CtlColor()
{
    const QString current = text();
    if (current.isEmpty()) {
        return std::nullopt;
    }
    const std::int32_t value = ReadDecimalInteger(current);
    spin->SetPos32(value);
    const auto unsignedValue = static_cast<std::uint32_t>(value);
    const bool outside = unsignedValue < static_cast<std::uint32_t>(minimum) ||
                         unsignedValue > static_cast<std::uint32_t>(maximum);
    return QColor::fromRgb(outside ? kOutOfRangeColour : kInRangeColour);
}

void RangedCEdit::UpdateBackground()
{
    const std::optional<QColor> colour = CtlColor();
    if (!colour) {
        setPalette(QPalette());
        return;
    }
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, *colour);
    setPalette(palette);
}

}  // namespace corvane
