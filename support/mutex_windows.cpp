#include "support/mutex.h"

#include <windows.h>

#include "support/error_text.h"
#include "support/exception.h"

namespace corvane {

static_assert(Mutex::kInfinite == INFINITE);

Mutex::Mutex()
{
    // Unnamed, so private to the process; recursive, as every system mutex is.
    handle = ::CreateMutexW(nullptr, FALSE, nullptr);
    if (handle == nullptr) {
        ThrowException("Mutex::Mutex", "Failed to create mutex, reason: %s", LastErrorText().c_str());
    }
}

Mutex::~Mutex()
{
    if (handle != nullptr) {
        ::CloseHandle(handle);
        handle = nullptr;
    }
    lockCount = 0;
}

bool Mutex::Lock(std::uint32_t waitMilliseconds)
{
    if (handle == nullptr) {
        ThrowException("Mutex::Lock", "Attempted to lock an unallocated mutex.");
    }
    // An abandoned mutex (its holder's thread ended while holding it) is
    // held by this thread now, as after any other successful wait.
    const DWORD result = ::WaitForSingleObject(handle, waitMilliseconds);
    if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
        return false;
    }
    ++lockCount;
    return true;
}

void Mutex::Unlock()
{
    if (handle == nullptr) {
        ThrowException("Mutex::Unlock", "Attempted to unlock an unallocated mutex.");
    }
    // Counted down while still held: once released, the next holder counts.
    --lockCount;
    if (!::ReleaseMutex(handle)) {
        const std::string reason = LastErrorText();
        ++lockCount;
        ThrowException("Mutex::Unlock", "Failed to release lock, reason: %s", reason.c_str());
    }
}

} // namespace corvane
