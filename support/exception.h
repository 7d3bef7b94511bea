// The one exception type of the system; only Mutex throws it.
#pragma once

#include <exception>
#include <string>

#include "support/printf_format.h"

namespace corvane {

class Exception : public std::exception {
public:
    Exception();
    Exception(const char* function, const std::string& message);

    const char* what() const noexcept override { return message; }
    const char* GetFunction() const { return function; }
    double GetTimeStamp() const { return timeStamp; }

    static constexpr std::size_t kMessageLimit = 255;  // bytes of what()

private:
    char message[kMessageLimit + 1] = {};
    const char* function;
    double timeStamp;
};

// Formats the message, traces it and throws an Exception.
[[noreturn]] void ThrowException(const char* function, const char* format, ...) CORVANE_PRINTF_FORMAT(2, 3);

}  // namespace corvane
