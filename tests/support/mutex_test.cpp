/*
 * Exercises the recursive mutex from its owner and from short-lived second threads, since a
 * further lock by the owner would prove nothing about exclusion. Each second thread is joined
 * before its results are read, so plain captured variables need no locking. The other cases cover
 * the exception type and the helper that formats, traces and throws it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "support/exception.h"
#include "support/mutex.h"
#include "tests/common/trace_capture.h"

using corvane::Exception;
using corvane::Mutex;

TEST(Mutex, IsRecursiveAndCountsItsLocks)
{
    Mutex mutex;
    ASSERT_TRUE(mutex.Lock(Mutex::kInfinite));
    EXPECT_EQ(mutex.GetLockCount(), 1);
    ASSERT_TRUE(mutex.Lock(Mutex::kInfinite));
    EXPECT_EQ(mutex.GetLockCount(), 2);
    mutex.Unlock();
    EXPECT_EQ(mutex.GetLockCount(), 1);
    mutex.Unlock();
    EXPECT_EQ(mutex.GetLockCount(), 0);

    // With a zero wait the second thread succeeds only if two unlocks have really undone two
    // locks. It must unlock itself, as ownership lies with the locking thread.
    bool otherGotIt = false;
    std::thread other([&] {
        otherGotIt = mutex.Lock(0);
        if (otherGotIt) {
            mutex.Unlock();
        }
    });
    other.join();
    EXPECT_TRUE(otherGotIt);
}

TEST(Mutex, LockWithTimeOutFailsWhileAnotherThreadHoldsIt)
{
    Mutex mutex;
    ASSERT_TRUE(mutex.Lock(Mutex::kInfinite));
    for (std::uint32_t wait : {0u, 30u}) {
        // Starts as true, so only a refused Lock can make it false; the count of 1 then shows that
        // a refused attempt is not counted.
        bool got = true;
        std::thread other([&] { got = mutex.Lock(wait); });
        other.join();
        EXPECT_FALSE(got) << wait;
        EXPECT_EQ(mutex.GetLockCount(), 1) << wait;
    }
    mutex.Unlock();
}

#if defined(__SANITIZE_THREAD__)
#define CORVANE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CORVANE_THREAD_SANITIZER 1
#endif
#endif

TEST(Mutex, UnlockByANonOwnerThrows)
{
#if defined(CORVANE_THREAD_SANITIZER)
    GTEST_SKIP() << "the thread sanitizer stops the deliberate unlock by a non-owner before the mutex can refuse it";
#endif
    Mutex mutex;
    ASSERT_TRUE(mutex.Lock(Mutex::kInfinite));
    corvane::testing::TraceCapture capture;
    std::string what;
    std::string function;
    // Caught inside the thread, because an exception leaving a std::thread function ends the
    // process through std::terminate.
    std::thread other([&] {
        try {
            mutex.Unlock();
        } catch (const Exception& e) {
            what = e.what();
            function = e.GetFunction();
        }
    });
    other.join();
    // A match at position 0 makes this a prefix test, leaving the reason's wording open.
    EXPECT_EQ(what.rfind("Failed to release lock, reason: ", 0), 0u) << what;
    EXPECT_EQ(function, "Mutex::Unlock");
    EXPECT_TRUE(capture.Contains("Failed to release lock, reason: "));
    // The refused unlock leaves the owner's lock in place, so the owner can still release it.
    EXPECT_EQ(mutex.GetLockCount(), 1);
    mutex.Unlock();
}

TEST(MutexLock, HoldsForItsScope)
{
    Mutex mutex;
    {
        corvane::MutexLock guard(&mutex, Mutex::kInfinite);
        EXPECT_EQ(mutex.GetLockCount(), 1);
        bool got = true;
        std::thread other([&] { got = mutex.Lock(0); });
        other.join();
        EXPECT_FALSE(got);
    }
    EXPECT_EQ(mutex.GetLockCount(), 0);
}

TEST(Exception, MessageIsCutAt255Bytes)
{
    // Of the 300 bytes the last 45 are dropped.
    const Exception e("Mutex::Lock", std::string(300, 'm'));
    EXPECT_EQ(std::strlen(e.what()), 255u);
    EXPECT_STREQ(e.GetFunction(), "Mutex::Lock");
    EXPECT_GE(e.GetTimeStamp(), 0.0);
}

TEST(Exception, DefaultIsUnknown)
{
    const Exception e;
    EXPECT_STREQ(e.what(), "Unknown exception");
    EXPECT_STREQ(e.GetFunction(), "Unknown");
    const Exception copy = e;
    EXPECT_STREQ(copy.what(), "Unknown exception");
}

TEST(ThrowException, FormatsTracesAndThrows)
{
    corvane::testing::TraceCapture capture;
    try {
        corvane::ThrowException("Mutex::Mutex", "Failed to create mutex, reason: %s", "test");
        FAIL() << "did not throw";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Failed to create mutex, reason: test");
        EXPECT_STREQ(e.GetFunction(), "Mutex::Mutex");
    }
    EXPECT_TRUE(capture.Contains("Failed to create mutex, reason: test"));
}
