// The behaviour of a numeric field tied to a spin control, whatever draws
// it: it holds a range and a step, keeps the values written to it inside the
// range (beeping when it has to clamp), moves its spin control, and tells the
// background its text asks for.
#pragma once

#include <cstdint>
#include <string>

#include "reader/parameter_ranges.h"

namespace corvane {

// The field and its spin control as the behaviour sees them.
class RangedFieldControls {
public:
    virtual ~RangedFieldControls() = default;
    virtual std::string FieldText() const = 0;
    virtual void SetFieldText(const std::string& text) = 0;
    // Sets the spin control up: range, one acceleration entry (after 0
    // seconds, the step), the field as its buddy.
    virtual void TieSpin(std::int32_t minimum, std::int32_t maximum, std::uint32_t step) = 0;
    virtual void SetSpinPosition(std::int32_t position) = 0;
};

enum class FieldBackground { Default, InRange, OutOfRange };

class RangedField {
public:
    static constexpr std::uint32_t kOutOfRangeRgb = 0xF08080; // RGB (240, 128, 128)
    static constexpr std::uint32_t kInRangeRgb = 0x98FB98; // RGB (152, 251, 152)
    static constexpr std::uint32_t kBeepFrequencyHz = 700;
    static constexpr std::uint32_t kBeepDurationMs = 500;

    RangedField(std::int32_t minimum, std::int32_t maximum, std::int32_t step);

    // Writes the value, clamped to the range with one beep when clamped, into
    // the field and the spin control. The first call also ties the spin
    // control. True when the value differed from what the field showed.
    bool SetValue(RangedFieldControls& controls, std::int32_t value);
    // The background for the field's text as it stands; also makes the spin
    // control follow the text.
    FieldBackground Background(RangedFieldControls& controls) const;

    bool IsInitialised() const { return initialised; }
    std::int32_t Minimum() const { return minimum; }
    std::int32_t Maximum() const { return maximum; }
    std::uint32_t Step() const { return step; }

private:
    bool initialised = false;
    std::int32_t minimum;
    std::int32_t maximum;
    std::uint32_t step;
};

// The main window's five ranged fields: edit and spin ids and the parameter
// whose range they hold.
struct RangedFieldEntry {
    int editId;
    int spinId;
    ReaderParameter parameter;
};

extern const RangedFieldEntry kRangedFields[5];

} // namespace corvane
