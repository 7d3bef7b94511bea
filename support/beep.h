// The warning beep. Tests and the GUI may replace how it sounds.
#pragma once

#include <cstdint>

namespace corvane {

using BeepHandler = void (*)(std::uint32_t frequencyHz, std::uint32_t durationMs);

// Sounds the beep through the current handler and counts it.
void Beep(std::uint32_t frequencyHz, std::uint32_t durationMs);

// Installs a handler and returns the previous one; nullptr restores the
// default, SystemBeep.
BeepHandler SetBeepHandler(BeepHandler handler);

// The system's own beep: the terminal bell on standard error on Linux (which
// has no tone of its own), the speaker's tone on Windows.
void SystemBeep(std::uint32_t frequencyHz, std::uint32_t durationMs);

// Number of beeps sounded since the start of the process.
std::uint64_t BeepCount();

}  // namespace corvane
