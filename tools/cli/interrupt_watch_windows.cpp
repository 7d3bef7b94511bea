#include <windows.h>

#include "tools/cli/interrupt_watch.h"

namespace corvane::cli {

namespace {

// The flag of the watch that lives; the console's handler has no other way
// to it.
std::atomic<std::atomic<bool>*> watchedFlag{nullptr};

BOOL WINAPI OnConsoleControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    if (std::atomic<bool>* flag = watchedFlag.load()) {
        *flag = true;
    }
    return TRUE; // the command ends by itself, its port closed and the reader told
}

} // namespace

struct InterruptWatch::SystemWatch {
    explicit SystemWatch(std::atomic<bool>& flag)
    {
        watchedFlag = &flag;
        ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
    }

    ~SystemWatch()
    {
        ::SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
        watchedFlag = nullptr;
    }
};

InterruptWatch::InterruptWatch() : system(std::make_unique<SystemWatch>(flag)) { }

InterruptWatch::~InterruptWatch() = default;

} // namespace corvane::cli
