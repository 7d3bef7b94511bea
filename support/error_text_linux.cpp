#include "support/error_text.h"

#include <cerrno>
#include <cstring>

namespace corvane {

std::string ErrorNumberText(int number)
{
    char buffer[256];
    // GNU strerror_r returns the text, in the buffer or in static storage.
    const char* text = ::strerror_r(number, buffer, sizeof buffer);
    return std::string(text, std::strlen(text));
}

std::string LastErrorText()
{
    const int number = errno;  // first, before anything can change it
    return ErrorNumberText(number);
}

std::string SystemErrorText(std::uint32_t code) { return ErrorNumberText(static_cast<int>(code)); }

}  // namespace corvane
