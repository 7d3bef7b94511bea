/*
 * Keeps a field's text and its spin control in step, reaching both through the interface passed to
 * each call. SetValue clamps what the program writes; Background judges the text as it stands,
 * without altering it. Only the initialised flag changes after construction, and SetValue sets it.
 */
#include "app/ranged_field.h"

#include "app/decimal_text.h"
#include "app/dialog_templates.h"
#include "support/beep.h"

namespace corvane {

const RangedFieldEntry kRangedFields[5] = {
    {kIdPulsePeriodEdit, kIdPulsePeriodSpin, ReaderParameter::PulsePeriod},
    {kIdRadioPowerEdit, kIdRadioPowerSpin, ReaderParameter::RadioPower},
    {kIdPulseWidthEdit, kIdPulseWidthSpin, ReaderParameter::PulseWidth},
    {kIdTimedIntervalEdit, kIdTimedIntervalSpin, ReaderParameter::TimedInterval},
    {kIdBufferPeriodEdit, kIdBufferPeriodSpin, ReaderParameter::BufferPeriod},
};

RangedField::RangedField(std::int32_t minimum, std::int32_t maximum, std::int32_t step)
    : minimum(minimum), maximum(maximum), step(static_cast<std::uint32_t>(step))
{
}

bool RangedField::SetValue(RangedFieldControls& controls, std::int32_t value)
{
    if (!initialised) {
        controls.TieSpin(minimum, maximum, step);
        initialised = true;
    }
    const std::int32_t current = ReadDecimalInteger(controls.FieldText());
    // Compared before clamping: in a range of 10 to 100 with 100 shown, writing 150 beeps, writes
    // 100 again and returns true.
    const bool changed = value != current;
    if (changed) {
        if (value > maximum) {
            value = maximum;
            Beep(kBeepFrequencyHz, kBeepDurationMs);
        } else if (value < minimum) {
            value = minimum;
            Beep(kBeepFrequencyHz, kBeepDurationMs);
        }
        controls.SetSpinPosition(value);
    }
    controls.SetFieldText(std::to_string(static_cast<std::uint32_t>(value)));
    return changed;
}

FieldBackground RangedField::Background(RangedFieldControls& controls) const
{
    const std::string text = controls.FieldText();
    if (text.empty()) {
        return FieldBackground::Default;
    }
    const std::int32_t value = ReadDecimalInteger(text);
    controls.SetSpinPosition(value);
    const auto unsignedValue = static_cast<std::uint32_t>(value);
    // Compared unsigned, the form in which SetValue writes numbers: with a range of 10 to 100, -1
    // becomes 4294967295 and is out of range.
    const bool outside
        = unsignedValue < static_cast<std::uint32_t>(minimum) || unsignedValue > static_cast<std::uint32_t>(maximum);
    return outside ? FieldBackground::OutOfRange : FieldBackground::InRange;
}

} // namespace corvane
