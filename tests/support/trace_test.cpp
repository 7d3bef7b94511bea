#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/debug_trace.h"
#include "tests/common/trace_capture.h"
#include "tools/pty/pseudo_terminal.h"

using corvane::DebugTrace;
using corvane::DebugTraceBytes;
using corvane::testing::TraceCapture;

namespace {

// The part of a unit after its stamp, which varies with time.
std::string AfterStamp(const std::string& unit, const std::string& opening)
{
    EXPECT_EQ(unit.substr(0, opening.size()), opening) << unit;
    const std::size_t close = unit.find(')');
    EXPECT_NE(close, std::string::npos);
    return unit.substr(close + 1);
}

std::vector<std::uint8_t> Counting(std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    return bytes;
}

}  // namespace

TEST(TraceStamp, IsTenthsOfASecondWithThreeDecimals)
{
    struct Case {
        std::uint64_t ms;
        const char* text;
    };
    const Case cases[] = {{0, "0.000"}, {12345, "123.450"}, {5, "0.050"}, {999, "9.990"}};
    for (const Case& c : cases) {
        EXPECT_EQ(corvane::TraceStamp(c.ms), c.text) << c.ms;
    }
}

TEST(DebugTrace, OneUnitWithLineBreakSpaceAndStampInFront)
{
    TraceCapture capture;
    DebugTrace(true, "Valid Message type!");
    DebugTrace(true, "Value %u and %s", 7u, "text");
    const auto units = capture.Units();
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(AfterStamp(units[0], "\r\n ("), "Valid Message type!");
    EXPECT_EQ(AfterStamp(units[1], "\r\n ("), "Value 7 and text");
    EXPECT_NE(units[0].back(), '\n');
}

// Whatever the stamp's format, both trace functions take it from TraceStamp,
// read from the time base at the call.
TEST(DebugTrace, UnitsCarryTheStampThatTraceStampMakes)
{
    corvane::ElapsedMilliseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a stamp other than 0.000
    TraceCapture capture;
    const std::uint64_t before = corvane::ElapsedMilliseconds();
    DebugTrace(true, "line");
    const std::uint8_t byte = 0x5A;
    DebugTraceBytes(true, "dump", 1, &byte);
    const std::uint64_t after = corvane::ElapsedMilliseconds();
    const auto units = capture.Units();
    ASSERT_EQ(units.size(), 3u);
    auto stampedAtSomeMoment = [&](const std::string& unit, const std::string& opening, const std::string& text) {
        for (std::uint64_t ms = before; ms <= after; ++ms) {
            if (unit == opening + corvane::TraceStamp(ms) + ")" + text) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(stampedAtSomeMoment(units[0], "\r\n (", "line")) << units[0];
    EXPECT_TRUE(stampedAtSomeMoment(units[1], "\r\n(", "dump")) << units[1];
}

TEST(DebugTrace, HasNoLengthLimit)
{
    TraceCapture capture;
    const std::string longText(5000, 'x');
    DebugTrace(true, "%s", longText.c_str());
    ASSERT_EQ(capture.Units().size(), 1u);
    EXPECT_EQ(AfterStamp(capture.Units()[0], "\r\n ("), longText);
}

TEST(DebugTrace, DisabledWritesNothing)
{
    TraceCapture capture;
    DebugTrace(false, "nothing");
    const std::uint8_t byte = 1;
    DebugTraceBytes(false, "nothing", 1, &byte);
    EXPECT_TRUE(capture.Units().empty());
}

TEST(DebugTraceBytes, DumpLayout)
{
    struct Case {
        std::uint32_t count;
        std::vector<std::string> dumpLines;  // after the header unit
    };
    const std::string rowOf13 = "0x00 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 0x09 0x0A 0x0B 0x0C ";
    const std::string indent(13, ' ');
    const Case cases[] = {
        {0, {}},
        {1, {"\r\n(1 bytes):  0x00 "}},
        {13, {"\r\n(13 bytes):  " + rowOf13}},
        {14, {"\r\n(14 bytes):  " + rowOf13, "\r\n" + indent + "0x0D "}},
        {19,
         {"\r\n(19 bytes):  " + rowOf13, "\r\n" + indent + "0x0D 0x0E 0x0F 0x10 0x11 0x12 "}},
    };
    for (const Case& c : cases) {
        TraceCapture capture;
        const auto bytes = Counting(c.count);
        DebugTraceBytes(true, "Sending SetConfigurationMessage @ %u.", c.count, bytes.data(), 57600u);
        const auto units = capture.Units();
        ASSERT_EQ(units.size(), 1 + c.dumpLines.size()) << c.count;
        EXPECT_EQ(AfterStamp(units[0], "\r\n("), "Sending SetConfigurationMessage @ 57600.");
        for (std::size_t i = 0; i < c.dumpLines.size(); ++i) {
            EXPECT_EQ(units[1 + i], c.dumpLines[i]) << c.count << " line " << i;
        }
    }
}

TEST(DebugTraceBytes, ShortCountsFitFourteenOnTheFirstLine)
{
    // "(9 bytes):  " is one character shorter, so the 80-character rule allows one more byte.
    TraceCapture capture;
    const auto bytes = Counting(9);
    DebugTraceBytes(true, "x", 9, bytes.data());
    ASSERT_EQ(capture.Units().size(), 2u);
    EXPECT_EQ(capture.Units()[1], "\r\n(9 bytes):  0x00 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 ");
}

TEST(DebugTraceBytes, HeaderIsCutAt255Characters)
{
    TraceCapture capture;
    const std::string longText(400, 'y');
    const std::uint8_t byte = 0xAB;
    DebugTraceBytes(true, "%s", 1, &byte, longText.c_str());
    const auto units = capture.Units();
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].size(), 255u);
    EXPECT_EQ(units[0].back(), 'y');
    EXPECT_EQ(units[1], "\r\n(1 bytes):  0xAB ");
}

TEST(ElapsedMilliseconds, GrowsWithTheClock)
{
    const std::uint64_t first = corvane::ElapsedMilliseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::uint64_t second = corvane::ElapsedMilliseconds();
    EXPECT_GE(second - first, 50u);
}

TEST(TraceSink, UnitsOfTwoThreadsStayWhole)
{
    TraceCapture capture;
    auto writer = [](char c) {
        const std::string text(300, c);
        for (int i = 0; i < 200; ++i) {
            DebugTrace(true, "%s", text.c_str());
        }
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    const auto units = capture.Units();
    ASSERT_EQ(units.size(), 400u);
    for (const std::string& unit : units) {
        const std::string body = unit.substr(unit.find(')') + 1);
        EXPECT_TRUE(body == std::string(300, 'a') || body == std::string(300, 'b'));
    }
}

namespace {

// Everything that arrives on fd until it has been quiet for a while.
std::string ReadAll(int fd, int quietMs)
{
    std::string got;
    char buffer[4096];
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, quietMs) <= 0) {
            return got;
        }
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0) {
            return got;
        }
        got.append(buffer, static_cast<std::size_t>(count));
    }
}

}  // namespace

// A sink whose descriptor takes only part of a unit at a time (a full,
// non-blocking pipe) still delivers every unit whole, and units of two
// threads never mix.
TEST(FdTraceSink, WritesEachUnitWholeThroughShortWrites)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ASSERT_GT(::fcntl(ends[1], F_SETPIPE_SZ, 4096), 0);
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    corvane::FdTraceSink sink(ends[1], false);
    constexpr int kUnits = 6;
    const std::string a = "<" + std::string(20000, 'a') + ">";
    const std::string b = "<" + std::string(30000, 'b') + ">";
    std::string got;
    std::thread reader([&] { got = ReadAll(ends[0], 500); });
    auto writer = [&sink](const std::string& unit) {
        for (int i = 0; i < kUnits; ++i) {
            sink.Write(unit);
        }
    };
    std::thread first(writer, a);
    std::thread second(writer, b);
    first.join();
    second.join();
    reader.join();
    ::close(ends[0]);
    ::close(ends[1]);

    ASSERT_EQ(got.size(), kUnits * (a.size() + b.size()));
    int as = 0;
    int bs = 0;
    for (std::size_t at = 0; at < got.size();) {
        if (got.compare(at, a.size(), a) == 0) {
            ++as;
            at += a.size();
        } else if (got.compare(at, b.size(), b) == 0) {
            ++bs;
            at += b.size();
        } else {
            FAIL() << "a unit was cut or mixed at byte " << at;
        }
    }
    EXPECT_EQ(as, kUnits);
    EXPECT_EQ(bs, kUnits);
}

// Text from the serial line reaches the trace through %s and %c; on a
// terminal its control bytes must not act.
TEST(FdTraceSink, ShowsControlBytesAsEscapesOnATerminalOnly)
{
    corvane::PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Open());
    const int slave = ::open(terminal.SlavePath().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const std::string unit = "\r\n (1.000)id \x1B[2J\x07 \x80\xFF end\r tail\n";
    const struct {
        const char* what;
        int writeFd;
        int readFd;
        std::string shown;
    } cases[] = {
        {"terminal", slave, terminal.MasterFd(), "\r\n (1.000)id \\x1B[2J\\x07 \\x80\\xFF end\\x0D tail\n"},
        {"pipe", ends[1], ends[0], unit},
    };
    for (const auto& c : cases) {
        corvane::FdTraceSink sink(c.writeFd);
        sink.Write(unit);
        EXPECT_EQ(ReadAll(c.readFd, 200), c.shown) << c.what;
    }
    ::close(slave);
    ::close(ends[0]);
    ::close(ends[1]);
}

// A pipe nobody reads, in blocking mode as a shell hands it over: the sink
// gives up on a unit after its stall limit instead of blocking its caller
// for good, drops what comes while the pipe stays full, and once the pipe
// takes bytes again says how many units were lost before the next one.
TEST(FdTraceSink, AStuckPipeCostsOneStallAndTheLossIsCounted)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ASSERT_GT(::fcntl(ends[1], F_SETPIPE_SZ, 4096), 0);
    corvane::FdTraceSink sink(ends[1], false, 100);
    const std::string unit = "\r\n" + std::string(3000, 'u');
    auto writes = std::async(std::launch::async, [&sink, &unit] {
        for (int i = 0; i < 50; ++i) {
            sink.Write(unit);
        }
    });
    // Without the limit the second unit blocks for good; the bound here only
    // keeps a failing run from hanging the suite.
    ASSERT_EQ(writes.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(::fcntl(ends[1], F_GETFL) & O_NONBLOCK, 0); // the shared descriptor's mode is left alone
    EXPECT_EQ(sink.DroppedUnits(), 49u);

    const std::string first = ReadAll(ends[0], 100);
    EXPECT_EQ(first, unit.substr(0, first.size())); // the one unit that fitted, or the part of the second
    sink.Write("\r\nback");
    const std::string after = ReadAll(ends[0], 100);
    EXPECT_NE(after.find(")FdTraceSink::Write() - 49 trace units dropped: the output took nothing for 100 ms."),
        std::string::npos)
        << after;
    EXPECT_EQ(after.substr(after.size() - 6), "\r\nback");
    EXPECT_EQ(sink.DroppedUnits(), 49u);
    ::close(ends[0]);
    ::close(ends[1]);
}
