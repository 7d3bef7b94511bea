// Reading a field's text as a number the way the dialogs do.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane {

// The text read as a signed decimal integer: leading blanks and one sign
// allowed, digits up to the first other character, 0 when there are none;
// a value beyond the 32-bit range saturates at its end.
std::int32_t ReadDecimalInteger(std::string_view text);

} // namespace corvane
