// An interrupt by the user turned into a flag that long operations look at
// between their steps: SIGINT and SIGTERM on Linux (interrupt_watch_linux.cpp),
// Ctrl-C, Ctrl-Break and the console's closing on Windows
// (interrupt_watch_windows.cpp). On Linux, while a watch lives, the two
// signals are blocked in the thread that made it and in every thread started
// after it, so no system call is cut short mid-exchange; a thread of the
// watch's own takes them. On Windows the system calls the console's handler
// on a thread of its own; after the console's closing that handler holds the
// process until the watch ends (console_control_windows.h), so make the
// watch live until the command has said its last word.
#pragma once

#include <atomic>
#include <memory>

namespace corvane::cli {

class InterruptWatch {
public:
    // Make it before any other thread of the command starts.
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // True once an interrupt has arrived.
    bool Interrupted() const { return flag.load(); }
    const std::atomic<bool>& Flag() const { return flag; }
    // The first interrupt that arrived, as its signal number (on Windows
    // SIGINT for Ctrl-C and Ctrl-Break, SIGTERM for the console's closing);
    // 0 before any.
    int Signal() const { return number.load(); }

private:
    struct SystemWatch;  // how this system tells of an interrupt

    std::atomic<bool> flag{false};
    std::atomic<int> number{0};
    std::unique_ptr<SystemWatch> system;
};

} // namespace corvane::cli
