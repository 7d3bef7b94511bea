// The lock on a Windows mutex: what only the system's mutex shows.
#include <gtest/gtest.h>

#include <thread>

#include "support/exception.h"
#include "support/mutex.h"

namespace corvane {
namespace {

TEST(MutexOnWindows, AMutexWhoseHolderEndedIsTakenOver)
{
    Mutex mutex;
    std::thread holder([&] { ASSERT_TRUE(mutex.Lock(Mutex::kInfinite)); }); // ends without unlocking
    holder.join();
    EXPECT_TRUE(mutex.Lock(1000)); // abandoned: now held by this thread
    EXPECT_EQ(mutex.GetLockCount(), 2);
    EXPECT_NO_THROW(mutex.Unlock()); // held indeed: the system lets it go
    bool other = false;
    std::thread taker([&] {
        other = mutex.Lock(0);
        if (other) {
            mutex.Unlock();
        }
    });
    taker.join();
    EXPECT_TRUE(other);
}

TEST(MutexOnWindows, UnlockByANonOwnerGivesTheSystemsReason)
{
    Mutex mutex;
    std::string what;
    std::thread other([&] {
        try {
            mutex.Unlock();
        } catch (const Exception& e) {
            what = e.what();
        }
    });
    other.join();
    // ERROR_NOT_OWNER, in the system's words, closing line break included.
    EXPECT_EQ(what.rfind("Failed to release lock, reason: ", 0), 0u) << what;
    EXPECT_GT(what.size(), std::string("Failed to release lock, reason: \r\n").size()) << what;
    EXPECT_EQ(what.substr(what.size() - 2), "\r\n") << what;
    EXPECT_EQ(mutex.GetLockCount(), 0);
}

} // namespace
} // namespace corvane
