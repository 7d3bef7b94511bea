// Diagnostic trace and the millisecond time base.
//
// Every trace unit (one line, or one line of a hex dump) is handed to the
// current sink in one call, with its line break in front. The default sink
// writes each unit whole to standard error on Linux, and hands it to the
// debugger output on Windows.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "support/printf_format.h"

namespace corvane {

// Milliseconds since the first call in the process, on the system's tick
// count (CLOCK_BOOTTIME on Linux, GetTickCount64 on Windows): the count goes
// on while the machine sleeps, so a time-out or a time window that spans a
// suspend is measured right.
std::uint64_t ElapsedMilliseconds();

// Where trace units go. Implementations must accept calls from any thread.
class TraceSink {
public:
    virtual ~TraceSink() = default;
    virtual void Write(std::string_view unit) = 0;
};

// Writes each unit whole to a file descriptor it does not own: one write
// when it takes the unit, more after a short write or a signal, never
// mixed with another thread's unit. On a terminal, bytes outside printable
// ASCII (other than the line breaks) go out as \xNN, so text from the
// serial line cannot drive the terminal.
//
// A sink that takes nothing (a pipe nobody reads, a stopped terminal) holds
// no caller for longer than its stall limit (kStallLimitMs unless given): the unit is dropped and counted.
// While the sink stays stuck, further units are dropped at once; the first
// unit it takes again is preceded by a line that says how many were lost.
class FdTraceSink : public TraceSink {
public:
    static constexpr std::uint64_t kStallLimitMs = 1000;

    // Escapes when fd is a terminal.
    explicit FdTraceSink(int fd);
    FdTraceSink(int fd, bool escapeControlBytes, std::uint64_t stallLimitMs = kStallLimitMs)
        : fd(fd), escape(escapeControlBytes), stallLimitMs(stallLimitMs)
    {
    }
    ~FdTraceSink() override;
    FdTraceSink(const FdTraceSink&) = delete;
    FdTraceSink& operator=(const FdTraceSink&) = delete;
    void Write(std::string_view unit) override;

    // Units lost to a stuck or failing descriptor so far.
    std::uint64_t DroppedUnits();

private:
    // False when the unit, or its rest, was lost.
    bool WriteWhole(std::string_view unit, std::uint64_t limitMs);
    void WriteCounted(std::string_view unit);

    int fd;
    bool escape;
    std::uint64_t stallLimitMs = kStallLimitMs;
    std::mutex mutex;
    int ownFd = -1; // a descriptor of this sink's own that never blocks (Linux), -1 when none
    int way = 0; // how this system writes to fd without blocking; 0 until first looked at
    bool stalled = false; // the last unit was lost to a sink that took nothing
    std::uint64_t dropped = 0;
    std::uint64_t droppedReported = 0;
};

// Drops every unit.
class NullTraceSink : public TraceSink {
public:
    void Write(std::string_view) override {}
};

// The sink of the platform's own diagnostic output, where the trace goes
// unless a sink is installed: standard error on Linux, the debugger output
// on Windows.
TraceSink& DefaultTraceSink();

// Installs a sink and returns the one it replaces; nullptr restores the
// default sink. The sink must outlive its use.
TraceSink* SetTraceSink(TraceSink* sink);

// The stamp text of a trace line for a time base reading, "123.450" for
// 12345 ms: a tenth of a second per unit, in single precision. Every unit
// that carries a stamp takes it from here.
std::string TraceStamp(std::uint64_t milliseconds);

void DebugTrace(bool enabled, const char* format, ...) CORVANE_PRINTF_FORMAT(2, 3);
// The plain trace of the windowing framework's own diagnostics: the
// formatted text without a time stamp. A format's closing line break moves
// to the front of the unit, as every unit carries its break in front.
void PlainTrace(const char* format, ...) CORVANE_PRINTF_FORMAT(1, 2);

void DebugTraceBytes(bool enabled, const char* format, std::uint32_t count, const void* bytes, ...)
    CORVANE_PRINTF_FORMAT(2, 5);

}  // namespace corvane
