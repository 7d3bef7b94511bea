// The Win32 calls of the serial device, gathered so that a test can put a
// failing call in place of one of them. Windows only.
#pragma once

#include <windows.h>

namespace corvane {

struct CommApi {
    decltype(&::CreateFileW) createFile;
    decltype(&::SetupComm) setupComm;
    decltype(&::SetCommMask) setCommMask;
    decltype(&::GetCommState) getCommState;
    decltype(&::SetCommState) setCommState;
    decltype(&::SetCommTimeouts) setCommTimeouts;
    decltype(&::ReadFile) readFile;
    decltype(&::WriteFile) writeFile;
    decltype(&::PurgeComm) purgeComm;
    decltype(&::ClearCommError) clearCommError;
    decltype(&::CloseHandle) closeHandle;
};

// The system's own functions.
const CommApi& SystemCommApi();

// The functions serial devices call from now on; returns the ones they
// called before. Not for use while a port is open on another thread.
CommApi SetCommApi(const CommApi& api);

// The functions in use.
const CommApi& ActiveCommApi();

} // namespace corvane
