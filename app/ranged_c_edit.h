// The Qt face of a ranged field (ranged_field.h): a line edit tied to a spin
// control, its background coloured by whether its text is inside the range.
#pragma once

#include <cstdint>
#include <optional>

#include <QColor>
#include <QLineEdit>

#include "app/ranged_field.h"
#include "app/spin_button_ctrl.h"

namespace corvane {

class RangedCEdit : public QLineEdit, private RangedFieldControls {
    Q_OBJECT

public:
    static constexpr QRgb kOutOfRangeColour = 0xFF000000u | RangedField::kOutOfRangeRgb;
    static constexpr QRgb kInRangeColour = 0xFF000000u | RangedField::kInRangeRgb;
    static constexpr std::uint32_t kBeepFrequencyHz = RangedField::kBeepFrequencyHz;
    static constexpr std::uint32_t kBeepDurationMs = RangedField::kBeepDurationMs;

    // The spin control must outlive the field; neither is copied.
    RangedCEdit(
        SpinButtonCtrl* spin, std::int32_t minimum, std::int32_t maximum, std::int32_t step, QWidget* parent = nullptr);
    ~RangedCEdit() override;
    RangedCEdit(const RangedCEdit&) = delete;
    RangedCEdit& operator=(const RangedCEdit&) = delete;

    // Writes the value, clamped to the range with one beep when clamped, into
    // the field and the spin control. The first call also sets the spin
    // control up (range, step, buddy). True when the value differed from
    // what the field showed.
    bool SetValue(std::int32_t value);

    // The colour answer for the field as it stands: no colour for an empty
    // field, else the in-range or out-of-range background. Also makes the
    // spin control follow the text.
    std::optional<QColor> CtlColor();

    bool IsInitialised() const { return field.IsInitialised(); }
    std::int32_t Minimum() const { return field.Minimum(); }
    std::int32_t Maximum() const { return field.Maximum(); }

private:
    void UpdateBackground();
    std::string FieldText() const override;
    void SetFieldText(const std::string& text) override;
    void TieSpin(std::int32_t minimum, std::int32_t maximum, std::uint32_t step) override;
    void SetSpinPosition(std::int32_t position) override;

    SpinButtonCtrl* spin;
    RangedField field;
};

} // namespace corvane
