// Stands between the serial device and the system's Win32 calls while it
// lives: records each call and its arguments, passes it on, and makes the
// calls a test names fail.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace corvane::testing {

enum class CommCall {
    CreateFile,
    SetupComm,
    SetCommMask,
    GetCommState,
    SetCommState,
    SetCommTimeouts,
    ReadFile,
    WriteFile,
    PurgeComm,
    ClearCommError,
    CloseHandle,
};

struct CommRecord {
    std::vector<CommCall> calls;
    // CreateFileW's arguments.
    std::wstring path;
    DWORD access = 0;
    DWORD shareMode = 0xFFFFFFFF;
    bool securityGiven = true;
    DWORD disposition = 0;
    DWORD flags = 0xFFFFFFFF;
    bool templateGiven = true;
    // The others'.
    DWORD inputQueue = 0;
    DWORD outputQueue = 0;
    DWORD eventMask = 0;
    std::vector<DCB> statesAsked; // as handed to GetCommState
    std::vector<DCB> statesSet;
    COMMTIMEOUTS timeouts{};
    std::vector<DWORD> purgeFlags;
};

class CommApiRecorder {
public:
    CommApiRecorder();
    ~CommApiRecorder();
    CommApiRecorder(const CommApiRecorder&) = delete;
    CommApiRecorder& operator=(const CommApiRecorder&) = delete;

    // Every later call of this kind fails with the error as its last error.
    void Fail(CommCall call, DWORD error);
    // Every later WriteFile succeeds but takes one byte less than asked.
    void WriteShort();
    // Every later ReadFile succeeds and delivers nothing.
    void ReadNothing();

    const CommRecord& Record() const;
    int Count(CommCall call) const;
    void Clear();
};

} // namespace corvane::testing
