#include <windows.h>

#include <csignal>

#include "tools/cli/interrupt_watch.h"

namespace corvane::cli {

namespace {

// The flag and signal number of the watch that lives; the console's handler
// has no other way to them.
std::atomic<std::atomic<bool>*> watchedFlag{nullptr};
std::atomic<std::atomic<int>*> watchedNumber{nullptr};

BOOL WINAPI OnConsoleControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    if (std::atomic<int>* number = watchedNumber.load()) {
        int none = 0;
        number->compare_exchange_strong(none, event == CTRL_CLOSE_EVENT ? SIGTERM : SIGINT);
    }
    if (std::atomic<bool>* flag = watchedFlag.load()) {
        *flag = true;
    }
    return TRUE; // the command ends by itself, its port closed and the reader told
}

} // namespace

struct InterruptWatch::SystemWatch {
    SystemWatch(std::atomic<bool>& flag, std::atomic<int>& number)
    {
        watchedNumber = &number;
        watchedFlag = &flag;
        ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
    }

    ~SystemWatch()
    {
        ::SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
        watchedFlag = nullptr;
        watchedNumber = nullptr;
    }
};

InterruptWatch::InterruptWatch() : system(std::make_unique<SystemWatch>(flag, number)) { }

InterruptWatch::~InterruptWatch() = default;

} // namespace corvane::cli
