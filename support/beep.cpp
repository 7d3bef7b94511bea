/*
 * Routes beeps through a replaceable handler held in an atomic pointer that is never null, and
 * counts each call before the handler runs, whether or not it makes a sound.
 */
#include "support/beep.h"

#include <atomic>

namespace corvane {

namespace {

std::atomic<BeepHandler> currentHandler{&SystemBeep};
std::atomic<std::uint64_t> beeps{0};

}  // namespace

void Beep(std::uint32_t frequencyHz, std::uint32_t durationMs)
{
    beeps.fetch_add(1, std::memory_order_relaxed);
    currentHandler.load()(frequencyHz, durationMs);
}

BeepHandler SetBeepHandler(BeepHandler handler)
{
    return currentHandler.exchange(handler != nullptr ? handler : &SystemBeep);
}

std::uint64_t BeepCount() { return beeps.load(std::memory_order_relaxed); }

}  // namespace corvane
