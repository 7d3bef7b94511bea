/*
 * Builds exceptions around a fixed message buffer, and formats, traces and throws them; the trace
 * gets the full text, what() at most its first 255 bytes.
 */
#include "support/exception.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "support/debug_trace.h"

namespace corvane {

Exception::Exception() : Exception("Unknown", "Unknown exception") {}

// Only the pointer to the function name is kept, so the name must outlive the exception, as a
// string literal does.
Exception::Exception(const char* function, const std::string& text)
    : function(function), timeStamp(static_cast<double>(ElapsedMilliseconds()) / 1000.0)
{
    const std::size_t length = std::min(text.size(), kMessageLimit);
    std::memcpy(message, text.data(), length);
    message[length] = '\0';
}

void ThrowException(const char* function, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    // An empty or failed format leaves the text empty, and the exception is still thrown.
    if (length > 0) {
        std::vsnprintf(text.data(), text.size() + 1, format, copy);
    }
    va_end(copy);
    DebugTrace(true, "%s", text.c_str());
    throw Exception(function, text);
}

}  // namespace corvane
