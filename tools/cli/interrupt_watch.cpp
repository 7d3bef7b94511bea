#include "tools/cli/interrupt_watch.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace corvane::cli {

namespace {

// How long the watch's thread waits for a signal before it looks whether the
// watch is ending.
constexpr long kWaitNanoseconds = 50'000'000;

} // namespace

InterruptWatch::InterruptWatch()
{
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, &previousMask);
    thread = std::thread(&InterruptWatch::Run, this);
}

InterruptWatch::~InterruptWatch()
{
    ending = true;
    thread.join();
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
}

void InterruptWatch::Run()
{
    const timespec wait{0, kWaitNanoseconds};
    while (!ending) {
        if (const int arrived = sigtimedwait(&signals, nullptr, &wait); arrived > 0) {
            int none = 0;
            number.compare_exchange_strong(none, arrived);
            flag = true;
        }
    }
}

} // namespace corvane::cli
