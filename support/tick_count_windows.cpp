#include "support/tick_count.h"

#include <windows.h>

namespace corvane {

// The 64-bit tick count: time since the system started, sleep included.
std::uint64_t SystemTickMilliseconds()
{
    return ::GetTickCount64();
}

} // namespace corvane
