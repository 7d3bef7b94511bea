/*
 * Implements the recursive lock on a pthread mutex. Lock adds one to the count after each
 * successful acquisition and Unlock takes one off, so a thread that locks twice must unlock twice.
 */
#include "support/mutex.h"

#include <cerrno>
#include <ctime>

#include "support/error_text.h"
#include "support/exception.h"

namespace corvane {

Mutex::Mutex()
{
    pthread_mutexattr_t attributes;
    int result = pthread_mutexattr_init(&attributes);
    if (result == 0) {
        result = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
        if (result == 0) {
            result = pthread_mutex_init(&handle, &attributes);
        }
        pthread_mutexattr_destroy(&attributes);
    }
    if (result != 0) {
        // The pthread calls return their error code and leave errno alone, so it is stored there
        // before the error text is made.
        errno = result;
        ThrowException("Mutex::Mutex", "Failed to create mutex, reason: %s", LastErrorText().c_str());
    }
    allocated = true;
}

Mutex::~Mutex()
{
    if (allocated) {
        pthread_mutex_destroy(&handle);
        allocated = false;
    }
    lockCount = 0;
}

bool Mutex::Lock(std::uint32_t waitMilliseconds)
{
    if (!allocated) {
        ThrowException("Mutex::Lock", "Attempted to lock an unallocated mutex.");
    }
    int result;
    if (waitMilliseconds == kInfinite) {
        result = pthread_mutex_lock(&handle);
    } else if (waitMilliseconds == 0) {
        result = pthread_mutex_trylock(&handle);
    } else {
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += waitMilliseconds / 1000;
        deadline.tv_nsec += static_cast<long>(waitMilliseconds % 1000) * 1000000L;
        // The nanoseconds must stay below one second, or the wait is refused as invalid. With 2500
        // ms at 0.7 s past a second, 700 + 500 million carries to 200 million and one more second.
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        // The deadline is absolute on the monotonic clock, so setting the wall clock does not
        // stretch or shorten the wait.
        result = pthread_mutex_clocklock(&handle, CLOCK_MONOTONIC, &deadline);
    }
    if (result != 0) {
        return false;
    }
    ++lockCount;
    return true;
}

void Mutex::Unlock()
{
    if (!allocated) {
        ThrowException("Mutex::Unlock", "Attempted to unlock an unallocated mutex.");
    }
    // Counted down while still held: once released, the next holder counts.
    --lockCount;
    const int result = pthread_mutex_unlock(&handle);
    if (result != 0) {
        // A refused unlock released nothing, so the count is put back.
        ++lockCount;
        errno = result;
        ThrowException("Mutex::Unlock", "Failed to release lock, reason: %s", LastErrorText().c_str());
    }
}

}  // namespace corvane
