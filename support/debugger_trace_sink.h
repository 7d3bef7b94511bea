// The trace's way to the Windows debugger output, where a debugger or a
// debug-output viewer watches it. Windows only.
#pragma once

#include <string_view>

#include "support/debug_trace.h"

namespace corvane {

// Hands each unit to OutputDebugStringW in one call, as UTF-16. A zero byte,
// which would end the unit there, goes out as \x00. The calling thread's
// last error is kept.
class DebuggerTraceSink : public TraceSink {
public:
    void Write(std::string_view unit) override;
};

} // namespace corvane
