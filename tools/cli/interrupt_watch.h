// SIGINT and SIGTERM turned into a flag that long operations look at between
// their steps. While a watch lives, the two signals are blocked in the thread
// that made it and in every thread started after it, so no system call is cut
// short mid-exchange; a thread of the watch's own takes them.
#pragma once

#include <signal.h>

#include <atomic>
#include <thread>

namespace corvane::cli {

class InterruptWatch {
public:
    // Make it before any other thread of the command starts.
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // True once SIGINT or SIGTERM has arrived.
    bool Interrupted() const { return flag.load(); }
    const std::atomic<bool>& Flag() const { return flag; }
    // The first of the two signals that arrived; 0 before either.
    int Signal() const { return number.load(); }

private:
    void Run();

    sigset_t signals;
    sigset_t previousMask;
    std::atomic<bool> flag{false};
    std::atomic<int> number{0};
    std::atomic<bool> ending{false};
    std::thread thread;
};

} // namespace corvane::cli
