/*
 * Formats trace lines and hex dumps and hands them, unit by unit, to the current sink, which Emit
 * loads from an atomic pointer where null stands for the default. The part of FdTraceSink kept
 * here decides how long a unit may wait and counts the lost ones: its Write calls WriteCounted
 * with the mutex held, and that calls WriteWhole for the output itself. Time stamps share one time
 * base that starts at its first use.
 */
#include "support/debug_trace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "support/tick_count.h"

namespace corvane {

namespace {

std::atomic<TraceSink*> currentSink{nullptr};  // the default sink

constexpr std::size_t kBytesBufferSize = 256;  // characters, terminating zero included
constexpr std::size_t kDumpLineLimit = 80;

void Emit(std::string_view unit)
{
    // Loaded once, so the test and the call see the same pointer. A thread that has loaded a sink
    // may still write to it after SetTraceSink has replaced it.
    TraceSink* sink = currentSink.load(std::memory_order_acquire);
    (sink != nullptr ? *sink : DefaultTraceSink()).Write(unit);
}

float StampValue(std::uint64_t milliseconds) { return static_cast<float>(milliseconds) / 100.0f; }

// Appends printf output to a fixed buffer, truncating at its end.
class FixedLine {
public:
    void Append(const char* format, ...) CORVANE_PRINTF_FORMAT(2, 3)
    {
        va_list args;
        va_start(args, format);
        AppendV(format, args);
        va_end(args);
    }
    void AppendV(const char* format, va_list args)
    {
        const std::size_t room = kBytesBufferSize - length;
        if (room <= 1) {
            return;
        }
        const int written = std::vsnprintf(text + length, room, format, args);
        if (written > 0) {
            // vsnprintf returns the length it wanted, not what it stored. With length 250 the room
            // is 6, so a 20-character text adds 5; at 255 further appends do nothing.
            length += std::min(static_cast<std::size_t>(written), room - 1);
        }
    }
    void Clear() { length = 0; text[0] = '\0'; }
    std::size_t Length() const { return length; }
    std::string_view View() const { return {text, length}; }

private:
    char text[kBytesBufferSize] = {};
    std::size_t length = 0;
};

}  // namespace

std::uint64_t ElapsedMilliseconds()
{
    static const std::uint64_t start = SystemTickMilliseconds();
    return SystemTickMilliseconds() - start;
}

TraceSink* SetTraceSink(TraceSink* sink)
{
    TraceSink* previous = currentSink.exchange(sink, std::memory_order_acq_rel);
    // Null is turned into the default sink's address, so the result can be handed back later to
    // restore it.
    return previous != nullptr ? previous : &DefaultTraceSink();
}

std::string TraceStamp(std::uint64_t milliseconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(StampValue(milliseconds)));
    return text;
}

// While the sink is stuck a unit gets one attempt that does not wait, so a
// burst of trace lines costs one stall and not one each. The line that
// counts the loss goes out together with the unit after it, in one piece:
// a sink with room for the line alone is not yet taking units again.
void FdTraceSink::WriteCounted(std::string_view unit)
{
    const std::uint64_t limitMs = stalled ? 0 : stallLimitMs;
    bool written = false;
    // droppedReported moves only once the line has gone out whole. With 3 units lost and none
    // reported the line says 3; if that write fails too, the next one says 4.
    if (dropped != droppedReported) {
        const std::string text = "\r\n (" + TraceStamp(ElapsedMilliseconds()) + ")FdTraceSink::Write() - "
            + std::to_string(dropped - droppedReported) + " trace units dropped: the output took nothing for "
            + std::to_string(stallLimitMs) + " ms." + std::string(unit);
        written = WriteWhole(text, limitMs);
        if (written) {
            droppedReported = dropped;
        }
    } else {
        written = WriteWhole(unit, limitMs);
    }
    stalled = !written;
    if (stalled) {
        ++dropped;
    }
}

std::uint64_t FdTraceSink::DroppedUnits()
{
    std::lock_guard<std::mutex> guard(mutex);
    return dropped;
}

void DebugTrace(bool enabled, const char* format, ...)
{
    if (!enabled) {
        return;
    }
    // Formatting and a sink may change errno, which the caller may still want to read.
    const int saved = errno;
    char stack[512];
    const int head = std::snprintf(stack, sizeof stack, "\r\n (%s)", TraceStamp(ElapsedMilliseconds()).c_str());
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(copy, args);
    const int body = std::vsnprintf(stack + head, sizeof stack - head, format, args);
    va_end(args);
    // Strictly less, to leave room for the terminating zero: with a 10-character head, a body of
    // 501 fits the 512 bytes and one of 502 is formatted again on the heap.
    if (body >= 0 && static_cast<std::size_t>(head + body) < sizeof stack) {
        Emit(std::string_view(stack, head + body));
    } else if (body >= 0) {
        std::string text(stack, head);
        text.resize(head + body + 1);
        std::vsnprintf(text.data() + head, body + 1, format, copy);
        text.resize(head + body);
        Emit(text);
    }
    va_end(copy);
    errno = saved;
}

void PlainTrace(const char* format, ...)
{
    const int saved = errno;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length >= 0) {
        // Two characters for the leading break and one for the zero that vsnprintf writes, which
        // the resize below removes.
        std::string unit(2 + static_cast<std::size_t>(length) + 1, '\0');
        unit[0] = '\r';
        unit[1] = '\n';
        std::vsnprintf(unit.data() + 2, static_cast<std::size_t>(length) + 1, format, copy);
        unit.resize(2 + static_cast<std::size_t>(length));
        // "ready\n" goes out as "\r\nready". The size test keeps the leading break when the
        // formatted text is empty.
        if (unit.size() > 2 && unit.back() == '\n') {
            unit.pop_back();
        }
        Emit(unit);
    }
    va_end(copy);
    errno = saved;
}

void DebugTraceBytes(bool enabled, const char* format, std::uint32_t count, const void* bytes, ...)
{
    if (!enabled) {
        return;
    }
    const int saved = errno;
    FixedLine line;
    line.Append("\r\n(%s)", TraceStamp(ElapsedMilliseconds()).c_str());
    va_list args;
    va_start(args, bytes);
    line.AppendV(format, args);
    va_end(args);
    Emit(line.View());

    const auto* data = static_cast<const unsigned char*>(bytes);
    bool firstLine = true;
    line.Clear();
    std::uint32_t index = 0;
    // Each pass adds a prefix, adds one byte or emits a full line; only adding a byte advances
    // index. For 16 bytes the prefix takes 15 characters and each byte 5, so the first line
    // reaches 80 after 13 bytes and the last 3 follow on a second. A count of zero never touches
    // the data.
    while (index < count) {
        if (line.Length() == 0) {
            if (firstLine) {
                line.Append("\r\n(%lu bytes):  ", static_cast<unsigned long>(count));
                firstLine = false;
            } else {
                line.Append("\r\n             ");
            }
        } else if (line.Length() < kDumpLineLimit) {
            line.Append("0x%02X ", data[index++]);
        } else {
            Emit(line.View());
            line.Clear();
        }
    }
    if (line.Length() != 0) {
        Emit(line.View());
    }
    errno = saved;
}

}  // namespace corvane
