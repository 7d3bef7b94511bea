#include <windows.h>

#include <csignal>
#include <cstdio>
#include <mutex>

#include "tools/cli/console_control_windows.h"
#include "tools/cli/interrupt_watch.h"

namespace corvane::cli {

namespace {

// The flag and signal number of the watch that lives; the console's handler
// has no other way to them. The lock keeps the watch from going while the
// handler sets them.
std::mutex watchedLock;
std::atomic<bool>* watchedFlag = nullptr;
std::atomic<int>* watchedNumber = nullptr;

// Set when the watch ends: the command has wound up. Made once and kept for
// the process's life, so that a handler still waiting never meets a closed
// handle.
HANDLE WatchEnded()
{
    static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

void Raise(int number)
{
    const std::lock_guard lock(watchedLock);
    if (watchedNumber != nullptr) {
        int none = 0;
        watchedNumber->compare_exchange_strong(none, number);
    }
    if (watchedFlag != nullptr) {
        *watchedFlag = true;
    }
}

} // namespace

BOOL WINAPI OnConsoleControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    Raise(event == CTRL_CLOSE_EVENT ? SIGTERM : SIGINT);
    if (event == CTRL_CLOSE_EVENT) {
        // Returning would end the process now, with the block on the wire
        // cut short and the way back unsaid: wait for the command to wind up.
        ::WaitForSingleObject(WatchEnded(), kCloseWaitMilliseconds);
    }
    return TRUE; // the command ends by itself, its port closed and the reader told
}

struct InterruptWatch::SystemWatch {
    SystemWatch(std::atomic<bool>& flag, std::atomic<int>& number)
    {
        ::ResetEvent(WatchEnded());
        {
            const std::lock_guard lock(watchedLock);
            watchedNumber = &number;
            watchedFlag = &flag;
        }
        ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
    }

    ~SystemWatch()
    {
        // What the command printed is out before a waiting handler lets the
        // system end the process.
        std::fflush(stdout);
        std::fflush(stderr);
        {
            const std::lock_guard lock(watchedLock);
            watchedFlag = nullptr;
            watchedNumber = nullptr;
        }
        ::SetEvent(WatchEnded());
        ::SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
    }
};

InterruptWatch::InterruptWatch() : system(std::make_unique<SystemWatch>(flag, number))
{
}

InterruptWatch::~InterruptWatch() = default;

} // namespace corvane::cli
