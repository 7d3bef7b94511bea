// The reader parameters the user may edit: labels, units, ranges and steps.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane {

enum class ReaderParameter : std::uint8_t { RadioPower, TimedInterval, BufferPeriod, PulseWidth, PulsePeriod };

struct ParameterRange {
    ReaderParameter parameter;
    std::string_view label;
    std::string_view unit;
    std::int32_t minimum;
    std::int32_t maximum;
    std::int32_t step;
    std::int32_t defaultValue;
    std::uint32_t widthLimit;  // the largest value its field on the wire can carry
};

inline constexpr ParameterRange kParameterRanges[] = {
    {ReaderParameter::RadioPower, "Radio Power", "dBm", 2, 25, 1, 25, 0xFF},
    {ReaderParameter::TimedInterval, "Timed Interval", "msec", 250, 5000, 250, 250, 0xFFFF},
    {ReaderParameter::BufferPeriod, "Buffer Period", "sec", 0, 60, 1, 2, 0xFF},
    {ReaderParameter::PulseWidth, "Pulse Width", "\u03bcsec", 20, 100, 10, 80, 0xFF},
    {ReaderParameter::PulsePeriod, "Pulse Period", "\u03bcsec", 200, 20000, 100, 1600, 0xFFFF},
};

constexpr const ParameterRange& RangeOf(ReaderParameter parameter)
{
    return kParameterRanges[static_cast<std::size_t>(parameter)];
}

// The reader's line speeds, in the order the app lists them.
inline constexpr std::uint32_t kReaderBaudRates[] = {57600, 38400, 19200, 14400, 9600};

}  // namespace corvane
