// The session's recursive lock, and its scope guard.
#pragma once

#if !defined(_WIN32)
#include <pthread.h>
#endif

#include <atomic>
#include <cstdint>

namespace corvane {

class Mutex {
public:
    static constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

    Mutex();  // throws Exception when the lock cannot be created
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // True when the calling thread now holds the lock; false when the wait
    // (in milliseconds, kInfinite for no limit) ended without it.
    bool Lock(std::uint32_t waitMilliseconds);
    // Throws Exception when the calling thread does not hold the lock.
    void Unlock();

    std::int32_t GetLockCount() const { return lockCount.load(); }

private:
#if defined(_WIN32)
    void* handle = nullptr;  // the HANDLE of an unnamed system mutex; null when none is allocated
#else
    pthread_mutex_t handle;
    bool allocated = false;
#endif
    // Atomic so that a wrong-thread Unlock, which counts before it is
    // refused, cannot tear the holder's count.
    std::atomic<std::int32_t> lockCount{0};
};

class MutexLock {
public:
    MutexLock(Mutex* mutex, std::uint32_t waitMilliseconds) : mutex(mutex) { mutex->Lock(waitMilliseconds); }
    ~MutexLock() noexcept(false) { mutex->Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex* mutex;
};

}  // namespace corvane
