/*
 * Sounds the tone through the Win32 Beep, ignoring its result.
 */
#include <windows.h>

#include "support/beep.h"

namespace corvane {

void SystemBeep(std::uint32_t frequencyHz, std::uint32_t durationMs)
{
    ::Beep(frequencyHz, durationMs);
}

} // namespace corvane
