// The trace's sinks on Linux: a file descriptor, and standard error as the
// default.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "support/debug_trace.h"
#include "support/printable_text.h"

namespace corvane {

namespace {

constexpr int kWriteStallMs = 1000; // a sink that takes nothing for this long loses the unit

} // namespace

TraceSink& DefaultTraceSink()
{
    static FdTraceSink standardError(STDERR_FILENO);
    return standardError;
}

FdTraceSink::FdTraceSink(int fd) : fd(fd), escape(::isatty(fd) == 1)
{
}

void FdTraceSink::Write(std::string_view unit)
{
    const int saved = errno; // tracing never disturbs the caller's error
    std::lock_guard<std::mutex> guard(mutex);
    if (escape) {
        WriteWhole(EscapeControlBytesKeepingLineBreaks(unit));
    } else {
        WriteWhole(unit);
    }
    errno = saved;
}

void FdTraceSink::WriteWhole(std::string_view unit)
{
    while (!unit.empty()) {
        const ssize_t written = ::write(fd, unit.data(), unit.size());
        if (written > 0) {
            unit.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd entry{fd, POLLOUT, 0};
            if (::poll(&entry, 1, kWriteStallMs) != 0) {
                continue; // room again, or a signal: try once more
            }
        }
        return; // the descriptor is gone or stuck: the rest of the unit is lost
    }
}

} // namespace corvane
