// Text from the serial line made safe to show on a terminal: a reader that
// sends escape sequences must not be able to drive the installer's screen.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// The text with every byte outside printable ASCII (0x20 to 0x7E) written as
// \xNN, two upper-case hexadecimal digits.
std::string EscapeControlBytes(std::string_view text);

// The same, except for line breaks: a line feed, and a carriage return right
// before one, stay as they are. For the trace, whose units carry their own.
std::string EscapeControlBytesKeepingLineBreaks(std::string_view text);

}  // namespace corvane
