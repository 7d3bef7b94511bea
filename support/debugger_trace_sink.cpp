/*
 * Builds an escaped copy of each unit, widens it and passes it to the debugger; the default sink
 * is one such object, created on first use.
 */
#include "support/debugger_trace_sink.h"

#include <windows.h>

#include <string>

#include "support/wide_text.h"

namespace corvane {

TraceSink& DefaultTraceSink()
{
    static DebuggerTraceSink debugger;
    return debugger;
}

void DebuggerTraceSink::Write(std::string_view unit)
{
    // Read first, since the work below may change it.
    const DWORD saved = ::GetLastError();
    std::string text;
    text.reserve(unit.size());
    for (const char c : unit) {
        if (c == '\0') {
            text += "\\x00";
        } else {
            text += c;
        }
    }
    ::OutputDebugStringW(WideText(text).c_str());
    ::SetLastError(saved);
}

} // namespace corvane
