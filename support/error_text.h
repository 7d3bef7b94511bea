// Texts for error numbers.
#pragma once

#include <string>

namespace corvane {

// The C library's description of an errno value.
std::string ErrorNumberText(int number);

// The description of the calling thread's current errno.
std::string LastErrorText();

}  // namespace corvane
