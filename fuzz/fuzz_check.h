// What the fuzz targets share: a check that stops the run with a message
// when a property of the code under test does not hold, and a trace that
// goes nowhere (the trace is still formatted, so its texts are fuzzed too).
#pragma once

#include <cstdio>
#include <cstdlib>

#include "support/debug_trace.h"

namespace corvane::fuzz {

// Aborts, so that libFuzzer keeps the input as a crash.
inline void Require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

// Installs a sink that drops the trace, once per process, unless
// CORVANE_FUZZ_TRACE is set (to follow a reproducer on standard error).
inline void QuietTrace()
{
    static NullTraceSink sink;
    static TraceSink* const previous = std::getenv("CORVANE_FUZZ_TRACE") == nullptr ? SetTraceSink(&sink) : nullptr;
    (void)previous;
}

} // namespace corvane::fuzz
