// Texts for error codes.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

// The C runtime's description of an errno value.
std::string ErrorNumberText(int number);

// The description of the calling thread's last error, taken before anything
// else can change it: errno on Linux; on Windows the last system error
// (GetLastError), as the system words it, closing line break included.
std::string LastErrorText();

// The system's description of an error code that its device and file calls
// report (an errno value on Linux, a system error code on Windows), as a
// phrase for a sentence of the caller's: no closing line break or full stop.
std::string SystemErrorText(std::uint32_t code);

}  // namespace corvane
