/*
 * Collects SIGINT and SIGTERM on a helper thread, which records them in the flag and number owned
 * by the InterruptWatch. The constructor blocks the signals and starts the helper; the destructor
 * stops it and then restores the caller's signal mask.
 */
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <ctime>
#include <thread>

#include "tools/cli/interrupt_watch.h"

namespace corvane::cli {

namespace {

// How long the watch's thread waits for a signal before it looks whether the
// watch is ending.
constexpr long kWaitNanoseconds = 50'000'000;

} // namespace

struct InterruptWatch::SystemWatch {
    SystemWatch(std::atomic<bool>& flag, std::atomic<int>& number)
    {
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        // The block comes before the thread starts, so the helper inherits it; an unblocked signal
        // would take its default action and end the process instead of waiting for sigtimedwait.
        pthread_sigmask(SIG_BLOCK, &signals, &previousMask);
        thread = std::thread(&SystemWatch::Run, this, std::ref(flag), std::ref(number));
    }

    ~SystemWatch()
    {
        ending = true;
        // The join waits for at most about one 50 ms timeout, after which the helper sees ending.
        thread.join();
        pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    }

    void Run(std::atomic<bool>& flag, std::atomic<int>& number)
    {
        const timespec wait{0, kWaitNanoseconds};
        while (!ending) {
            if (const int arrived = sigtimedwait(&signals, nullptr, &wait); arrived > 0) {
                int none = 0;
                // Stores only over 0, so a second signal does not replace the first. The number is
                // set before the flag, so whoever sees the flag also finds the number.
                number.compare_exchange_strong(none, arrived);
                flag = true;
            }
        }
    }

    sigset_t signals;
    sigset_t previousMask;
    std::atomic<bool> ending{false};
    std::thread thread;
};

// The header declares flag and number before system, so they exist before the helper uses them and
// outlive it.
InterruptWatch::InterruptWatch() : system(std::make_unique<SystemWatch>(flag, number)) { }

InterruptWatch::~InterruptWatch() = default;

} // namespace corvane::cli
