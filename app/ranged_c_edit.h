// A numeric field tied to a spin control: it holds a range and a step, keeps
// the values written to it inside the range (beeping when it has to clamp),
// moves its spin control, and colours its background by whether the text is
// inside the range.
#pragma once

#include <cstdint>
#include <optional>

#include <QColor>
#include <QLineEdit>

#include "app/spin_button_ctrl.h"

namespace corvane {

class RangedCEdit : public QLineEdit {
    Q_OBJECT

public:
    static constexpr QRgb kOutOfRangeColour = 0xFFF08080;  // RGB (240, 128, 128)
    static constexpr QRgb kInRangeColour = 0xFF98FB98;     // RGB (152, 251, 152)
    static constexpr std::uint32_t kBeepFrequencyHz = 700;
    static constexpr std::uint32_t kBeepDurationMs = 500;

    // The spin control must outlive the field; neither is copied.
    RangedCEdit(SpinButtonCtrl* spin, std::int32_t minimum, std::int32_t maximum, std::int32_t step,
                QWidget* parent = nullptr);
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

    bool IsInitialised() const { return initialised; }
    std::int32_t Minimum() const { return minimum; }
    std::int32_t Maximum() const { return maximum; }

private:
    void UpdateBackground();

    bool initialised = false;
    SpinButtonCtrl* spin;
    std::int32_t minimum;
    std::int32_t maximum;
    SpinButtonCtrl::Accel acceleration;
};

}  // namespace corvane
