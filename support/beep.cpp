#include "support/beep.h"

#include <unistd.h>

#include <atomic>

namespace corvane {

namespace {

void TerminalBell(std::uint32_t, std::uint32_t)
{
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, "\a", 1);
}

std::atomic<BeepHandler> currentHandler{&TerminalBell};
std::atomic<std::uint64_t> beeps{0};

}  // namespace

void Beep(std::uint32_t frequencyHz, std::uint32_t durationMs)
{
    beeps.fetch_add(1, std::memory_order_relaxed);
    currentHandler.load()(frequencyHz, durationMs);
}

BeepHandler SetBeepHandler(BeepHandler handler)
{
    return currentHandler.exchange(handler != nullptr ? handler : &TerminalBell);
}

std::uint64_t BeepCount() { return beeps.load(std::memory_order_relaxed); }

}  // namespace corvane
