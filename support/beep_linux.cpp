/*
 * Writes one BEL byte to standard error, ignoring pitch, duration and failure.
 */
#include <unistd.h>

#include "support/beep.h"

namespace corvane {

void SystemBeep(std::uint32_t, std::uint32_t)
{
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, "\a", 1);
}

} // namespace corvane
