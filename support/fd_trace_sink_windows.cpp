// The file-descriptor sink on Windows: the C runtime's descriptors (2 is
// standard error).
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "support/debug_trace.h"
#include "support/printable_text.h"

namespace corvane {

FdTraceSink::FdTraceSink(int fd) : fd(fd), escape(::_isatty(fd) != 0) {}

void FdTraceSink::Write(std::string_view unit)
{
    const int savedErrno = errno;  // tracing never disturbs the caller's error
    const DWORD savedError = ::GetLastError();
    std::lock_guard<std::mutex> guard(mutex);
    if (escape) {
        WriteWhole(EscapeControlBytesKeepingLineBreaks(unit));
    } else {
        WriteWhole(unit);
    }
    ::SetLastError(savedError);
    errno = savedErrno;
}

void FdTraceSink::WriteWhole(std::string_view unit)
{
    while (!unit.empty()) {
        const unsigned chunk = unit.size() > 0x10000000u ? 0x10000000u : static_cast<unsigned>(unit.size());
        const int written = ::_write(fd, unit.data(), chunk);
        if (written <= 0) {
            return;  // the descriptor is gone: the rest of the unit is lost
        }
        unit.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace corvane
