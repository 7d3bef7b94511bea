// The time base on Windows: the system's 64-bit tick count.
#include <gtest/gtest.h>

#include <windows.h>

#include "support/debug_trace.h"

namespace corvane {
namespace {

TEST(ElapsedMillisecondsOnWindows, FollowsTheTickCount)
{
    ElapsedMilliseconds(); // the base has started
    const ULONGLONG before1 = ::GetTickCount64();
    const std::uint64_t first = ElapsedMilliseconds();
    const ULONGLONG after1 = ::GetTickCount64();
    ::Sleep(300);
    const ULONGLONG before2 = ::GetTickCount64();
    const std::uint64_t second = ElapsedMilliseconds();
    const ULONGLONG after2 = ::GetTickCount64();
    // Each reading lies between the tick counts around it, both from the same start.
    EXPECT_GE(second - first, before2 - after1);
    EXPECT_LE(second - first, after2 - before1);
    EXPECT_GE(second - first, 250u);
}

} // namespace
} // namespace corvane
