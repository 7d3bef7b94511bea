/*
 * Turns a field's text into a 32-bit number in one pass, gathering the digits as a clamped 64-bit
 * magnitude and applying the sign last.
 */
#include "app/decimal_text.h"

#include <cstddef>
#include <limits>

namespace corvane {

std::int32_t ReadDecimalInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // One past the positive maximum, so that -2147483648 can still be reached.
    constexpr std::int64_t kLimit = static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Clamping at each digit keeps value * 10 well inside 64 bits, however long the text is.
        if (value > kLimit) {
            value = kLimit;
        }
    }
    if (negative) {
        return static_cast<std::int32_t>(-value);
    }
    return static_cast<std::int32_t>(value < kLimit ? value : kLimit - 1);
}

} // namespace corvane
