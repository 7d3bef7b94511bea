// The system's millisecond counter under the time base: it goes on while
// the machine sleeps, and never goes backwards.
#pragma once

#include <cstdint>

namespace corvane {

// Milliseconds since some fixed point (the system's start).
std::uint64_t SystemTickMilliseconds();

} // namespace corvane
