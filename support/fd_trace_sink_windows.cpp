// The file-descriptor sink on Windows: the C runtime's descriptors (2 is
// standard error), written through their system handles, so that a unit
// goes out byte for byte (the runtime's text mode would turn each line feed
// into CR LF, and the CR LF in front of a unit into CR CR LF).
//
// A pipe nobody reads blocks WriteFile with no way to ask for room first,
// so a watchdog thread cancels a write that has not ended by its deadline
// (CancelSynchronousIo); the writing thread then gets the write back failed.
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/debug_trace.h"
#include "support/printable_text.h"

namespace corvane {

namespace {

// A stuck sink's units still get this long each: Windows cannot tell
// whether a pipe has room without writing to it.
constexpr std::uint64_t kShortestLimitMs = 10;

// Cancels the one armed write that outlives its deadline. Lives for the
// whole process (its thread is never joined, so the process's end does not
// wait for it).
class WriteWatchdog {
public:
    static WriteWatchdog& Instance()
    {
        static WriteWatchdog* watchdog = new WriteWatchdog();
        return *watchdog;
    }

    // The calling thread's synchronous writes are cancelled once the
    // deadline has passed, until Disarm.
    bool Arm(std::chrono::steady_clock::time_point until)
    {
        HANDLE thread = ::OpenThread(THREAD_TERMINATE, FALSE, ::GetCurrentThreadId());
        if (thread == nullptr) {
            return false;
        }
        std::lock_guard<std::mutex> guard(mutex);
        writer = thread;
        deadline = until;
        fired = false;
        changed.notify_one();
        return true;
    }

    void Disarm()
    {
        std::lock_guard<std::mutex> guard(mutex); // not while a cancel is on its way
        ::CloseHandle(writer);
        writer = nullptr;
    }

private:
    WriteWatchdog()
    {
        std::thread([this] { Run(); }).detach();
    }

    void Run()
    {
        std::unique_lock<std::mutex> guard(mutex);
        for (;;) {
            if (writer == nullptr || fired) {
                changed.wait(guard);
            } else if (changed.wait_until(guard, deadline) == std::cv_status::timeout && writer != nullptr && !fired
                && std::chrono::steady_clock::now() >= deadline) {
                ::CancelSynchronousIo(writer);
                fired = true;
            }
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    HANDLE writer = nullptr;
    std::chrono::steady_clock::time_point deadline;
    bool fired = false; // the armed write has been cancelled
};

} // namespace

FdTraceSink::FdTraceSink(int fd) : fd(fd), escape(::_isatty(fd) != 0)
{
}

FdTraceSink::~FdTraceSink() = default;

void FdTraceSink::Write(std::string_view unit)
{
    const int savedErrno = errno; // tracing never disturbs the caller's error
    const DWORD savedError = ::GetLastError();
    std::lock_guard<std::mutex> guard(mutex);
    if (escape) {
        WriteCounted(EscapeControlBytesKeepingLineBreaks(unit));
    } else {
        WriteCounted(unit);
    }
    ::SetLastError(savedError);
    errno = savedErrno;
}

bool FdTraceSink::WriteWhole(std::string_view unit, std::uint64_t limitMs)
{
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const DWORD type = ::GetFileType(handle);
    const bool mayBlock = type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR;
    WriteWatchdog* watchdog = mayBlock ? &WriteWatchdog::Instance() : nullptr;
    const auto until
        = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(limitMs, kShortestLimitMs));
    if (watchdog != nullptr && !watchdog->Arm(until)) {
        watchdog = nullptr;
    }
    bool whole = true;
    while (!unit.empty()) {
        const DWORD chunk = unit.size() > 0x10000000u ? 0x10000000u : static_cast<DWORD>(unit.size());
        DWORD written = 0;
        if (!::WriteFile(handle, unit.data(), chunk, &written, nullptr) || written == 0) {
            whole = false; // the handle is gone, or the write was cancelled: the rest of the unit is lost
            break;
        }
        unit.remove_prefix(written);
    }
    if (watchdog != nullptr) {
        watchdog->Disarm();
    }
    return whole;
}

} // namespace corvane
