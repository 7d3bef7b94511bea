#include "support/tick_count.h"

#include <time.h>

namespace corvane {

// CLOCK_BOOTTIME: a time-out or a time window that spans a suspend is
// measured right.
std::uint64_t SystemTickMilliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

} // namespace corvane
