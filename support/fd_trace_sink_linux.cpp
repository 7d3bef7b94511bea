// The trace's sinks on Linux: a file descriptor, and standard error as the
// default.
//
// The descriptor is usually shared with other programs (the shell's
// terminal, a pipe), so its own blocking mode is left alone: a pipe or a
// terminal is opened once more through /proc/self/fd, as a description of
// this sink's own that never blocks, and a socket is sent to without
// waiting. Where neither works, the sink waits for room before each write
// and writes no more than the kernel takes at once.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "support/debug_trace.h"
#include "support/printable_text.h"

namespace corvane {

namespace {

enum Way : int {
    kUnknown = 0,
    kDirect, // writes that end by themselves (a file) or fail with EAGAIN (a non-blocking descriptor)
    kOwn, // through the sink's own non-blocking description
    kSocket, // send without waiting
    kGuarded, // wait for room, then write at most what a pipe takes whole
};

// Waits until fd takes bytes or the deadline (time base milliseconds) has passed.
bool WaitForRoom(int fd, std::uint64_t deadline)
{
    for (;;) {
        const std::uint64_t now = ElapsedMilliseconds();
        const int waitMs = now >= deadline ? 0 : static_cast<int>(std::min<std::uint64_t>(deadline - now, 1000));
        pollfd entry{fd, POLLOUT, 0};
        const int ready = ::poll(&entry, 1, waitMs);
        if (ready > 0) {
            return true; // room, or an error the write then reports
        }
        if (ready == 0 && ElapsedMilliseconds() >= deadline) {
            return false;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

} // namespace

TraceSink& DefaultTraceSink()
{
    static FdTraceSink standardError(STDERR_FILENO);
    return standardError;
}

FdTraceSink::FdTraceSink(int fd) : fd(fd), escape(::isatty(fd) == 1)
{
}

FdTraceSink::~FdTraceSink()
{
    if (ownFd >= 0) {
        ::close(ownFd);
    }
}

void FdTraceSink::Write(std::string_view unit)
{
    const int saved = errno; // tracing never disturbs the caller's error
    std::lock_guard<std::mutex> guard(mutex);
    if (escape) {
        WriteCounted(EscapeControlBytesKeepingLineBreaks(unit));
    } else {
        WriteCounted(unit);
    }
    errno = saved;
}

bool FdTraceSink::WriteWhole(std::string_view unit, std::uint64_t limitMs)
{
    if (way == kUnknown) {
        way = kGuarded;
        struct stat info { };
        const int flags = ::fcntl(fd, F_GETFL);
        if (::fstat(fd, &info) != 0 || flags < 0) {
            way = kDirect; // the writes fail as they will
        } else if (S_ISSOCK(info.st_mode)) {
            way = kSocket;
        } else if ((flags & O_NONBLOCK) != 0 || !(S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))) {
            way = kDirect;
        } else {
            const std::string path = "/proc/self/fd/" + std::to_string(fd);
            ownFd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            way = ownFd >= 0 ? kOwn : kGuarded;
        }
    }
    const int target = way == kOwn ? ownFd : fd;
    const std::uint64_t deadline = ElapsedMilliseconds() + limitMs;
    while (!unit.empty()) {
        std::size_t chunk = unit.size();
        if (way == kGuarded) {
            if (!WaitForRoom(target, deadline)) {
                return false;
            }
            chunk = std::min<std::size_t>(chunk, PIPE_BUF); // taken whole by a pipe that has room
        }
        const ssize_t written = way == kSocket ? ::send(target, unit.data(), chunk, MSG_DONTWAIT | MSG_NOSIGNAL)
                                               : ::write(target, unit.data(), chunk);
        if (written > 0) {
            unit.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitForRoom(target, deadline)) {
            continue;
        }
        return false; // the descriptor is gone, failing or stuck: the rest of the unit is lost
    }
    return true;
}

} // namespace corvane
