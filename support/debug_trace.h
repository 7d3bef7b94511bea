// Diagnostic trace and the millisecond time base.
//
// Every trace unit (one line, or one line of a hex dump) is handed to the
// current sink in one call, with its line break in front. The default sink
// writes each unit to standard error with a single write(2).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

// Milliseconds since the first call in the process (steady clock).
std::uint64_t ElapsedMilliseconds();

// Where trace units go. Implementations must accept calls from any thread.
class TraceSink {
public:
    virtual ~TraceSink() = default;
    virtual void Write(std::string_view unit) = 0;
};

// Writes each unit with one write(2) to a file descriptor it does not own.
class FdTraceSink : public TraceSink {
public:
    explicit FdTraceSink(int fd) : fd(fd) {}
    void Write(std::string_view unit) override;

private:
    int fd;
};

// Drops every unit.
class NullTraceSink : public TraceSink {
public:
    void Write(std::string_view) override {}
};

// Installs a sink and returns the one it replaces; nullptr restores the
// standard error sink. The sink must outlive its use.
TraceSink* SetTraceSink(TraceSink* sink);

// The stamp text of a trace line for a time base reading, "123.450" for
// 12345 ms: a tenth of a second per unit, in single precision.
std::string TraceStamp(std::uint64_t milliseconds);

void DebugTrace(bool enabled, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DebugTraceBytes(bool enabled, const char* format, std::uint32_t count, const void* bytes, ...)
    __attribute__((format(printf, 2, 5)));

}  // namespace corvane
