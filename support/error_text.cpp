#include "support/error_text.h"

#include <cerrno>
#include <cstring>

namespace corvane {

std::string ErrorNumberText(int number)
{
    char buffer[256];
    // GNU strerror_r returns the text, in the buffer or in static storage.
    return ::strerror_r(number, buffer, sizeof buffer);
}

std::string LastErrorText()
{
    const int number = errno;  // first, before anything can change it
    return ErrorNumberText(number);
}

}  // namespace corvane
