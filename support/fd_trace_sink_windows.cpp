// The file-descriptor sink on Windows: the C runtime's descriptors (2 is
// standard error), written through their system handles, so that a unit
// goes out byte for byte (the runtime's text mode would turn each line feed
// into CR LF, and the CR LF in front of a unit into CR CR LF).
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "support/debug_trace.h"
#include "support/printable_text.h"

namespace corvane {

FdTraceSink::FdTraceSink(int fd) : fd(fd), escape(::_isatty(fd) != 0)
{
}

void FdTraceSink::Write(std::string_view unit)
{
    const int savedErrno = errno; // tracing never disturbs the caller's error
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
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        return;
    }
    while (!unit.empty()) {
        const DWORD chunk = unit.size() > 0x10000000u ? 0x10000000u : static_cast<DWORD>(unit.size());
        DWORD written = 0;
        if (!::WriteFile(handle, unit.data(), chunk, &written, nullptr) || written == 0) {
            return; // the handle is gone: the rest of the unit is lost
        }
        unit.remove_prefix(written);
    }
}

} // namespace corvane
