// Marks a function whose arguments follow a printf format, so the compiler
// checks every call. The C library's printf conventions hold on every build
// (MinGW's C++ runtime uses its own standard printf, not the system's).
#pragma once

#if defined(__MINGW32__)
#define CORVANE_PRINTF_FORMAT(formatIndex, firstArgument)                                                              \
    __attribute__((format(gnu_printf, formatIndex, firstArgument)))
#else
#define CORVANE_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))
#endif
