/*
 * Swaps the process's table of serial calls for one whose functions note each call and its
 * arguments, then either fail it on request or hand it to the system's own table. The recorder
 * object holds no data: its constructor installs the table, its destructor puts the earlier one
 * back, and both share one file-level state with the plain functions. So one recorder may live at
 * a time, and the code under test must make its calls within that lifetime.
 */
#include "tests/windows/comm_api_recorder.h"

#include <algorithm>
#include <map>

#include "serial/comm_api.h"

namespace corvane::testing {

namespace {

struct RecorderState {
    CommRecord record;
    std::map<CommCall, DWORD> failures;
    bool writeShort = false;
    bool readNothing = false;
    CommApi previous{};
};

// Global because the table holds plain function pointers, which cannot carry a recorder object.
RecorderState state;

// Records the call; true when it is to fail (its last error set).
bool Note(CommCall call)
{
    // Noted before the failure lookup, so a call made to fail is still counted.
    state.record.calls.push_back(call);
    const auto failure = state.failures.find(call);
    if (failure == state.failures.end()) {
        return false;
    }
    ::SetLastError(failure->second);
    return true;
}

const CommApi& System()
{
    return SystemCommApi();
}

HANDLE WINAPI RecordCreateFile(LPCWSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
    DWORD disposition, DWORD flags, HANDLE templateFile)
{
    // Arguments are stored before the failure check, so a refused open can still be examined.
    CommRecord& r = state.record;
    r.path = path;
    r.access = access;
    r.shareMode = shareMode;
    r.securityGiven = security != nullptr;
    r.disposition = disposition;
    r.flags = flags;
    r.templateGiven = templateFile != nullptr;
    if (Note(CommCall::CreateFile)) {
        return INVALID_HANDLE_VALUE;
    }
    return System().createFile(path, access, shareMode, security, disposition, flags, templateFile);
}

BOOL WINAPI RecordSetupComm(HANDLE handle, DWORD input, DWORD output)
{
    state.record.inputQueue = input;
    state.record.outputQueue = output;
    return Note(CommCall::SetupComm) ? FALSE : System().setupComm(handle, input, output);
}

BOOL WINAPI RecordSetCommMask(HANDLE handle, DWORD mask)
{
    state.record.eventMask = mask;
    return Note(CommCall::SetCommMask) ? FALSE : System().setCommMask(handle, mask);
}

BOOL WINAPI RecordGetCommState(HANDLE handle, LPDCB dcb)
{
    // Copied before the system fills the structure, so the record shows what the caller passed in.
    state.record.statesAsked.push_back(*dcb);
    return Note(CommCall::GetCommState) ? FALSE : System().getCommState(handle, dcb);
}

BOOL WINAPI RecordSetCommState(HANDLE handle, LPDCB dcb)
{
    state.record.statesSet.push_back(*dcb);
    return Note(CommCall::SetCommState) ? FALSE : System().setCommState(handle, dcb);
}

BOOL WINAPI RecordSetCommTimeouts(HANDLE handle, LPCOMMTIMEOUTS timeouts)
{
    state.record.timeouts = *timeouts;
    return Note(CommCall::SetCommTimeouts) ? FALSE : System().setCommTimeouts(handle, timeouts);
}

BOOL WINAPI RecordReadFile(HANDLE handle, LPVOID buffer, DWORD length, LPDWORD count, LPOVERLAPPED overlapped)
{
    if (Note(CommCall::ReadFile)) {
        return FALSE;
    }
    // A failure set for ReadFile wins over this empty success.
    if (state.readNothing) {
        *count = 0;
        return TRUE;
    }
    return System().readFile(handle, buffer, length, count, overlapped);
}

BOOL WINAPI RecordWriteFile(HANDLE handle, LPCVOID buffer, DWORD length, LPDWORD count, LPOVERLAPPED overlapped)
{
    if (Note(CommCall::WriteFile)) {
        return FALSE;
    }
    // A 5-byte write passes 4 bytes on; without the length check, a zero length would wrap to
    // 0xFFFFFFFF.
    if (state.writeShort && length > 0) {
        return System().writeFile(handle, buffer, length - 1, count, overlapped);
    }
    return System().writeFile(handle, buffer, length, count, overlapped);
}

BOOL WINAPI RecordPurgeComm(HANDLE handle, DWORD flags)
{
    state.record.purgeFlags.push_back(flags);
    return Note(CommCall::PurgeComm) ? FALSE : System().purgeComm(handle, flags);
}

BOOL WINAPI RecordClearCommError(HANDLE handle, LPDWORD errors, LPCOMSTAT status)
{
    return Note(CommCall::ClearCommError) ? FALSE : System().clearCommError(handle, errors, status);
}

BOOL WINAPI RecordCloseHandle(HANDLE handle)
{
    Note(CommCall::CloseHandle); // always closed, so that nothing is left open
    return System().closeHandle(handle);
}

// Entries go by position and must follow CommApi's member order; some share a signature, so a swap
// could compile unnoticed.
constexpr CommApi kRecordingApi = {
    &RecordCreateFile,
    &RecordSetupComm,
    &RecordSetCommMask,
    &RecordGetCommState,
    &RecordSetCommState,
    &RecordSetCommTimeouts,
    &RecordReadFile,
    &RecordWriteFile,
    &RecordPurgeComm,
    &RecordClearCommError,
    &RecordCloseHandle,
};

} // namespace

CommApiRecorder::CommApiRecorder()
{
    // Reset comes first, since it would otherwise wipe the saved table the destructor needs.
    state = RecorderState{};
    state.previous = SetCommApi(kRecordingApi);
}

CommApiRecorder::~CommApiRecorder()
{
    SetCommApi(state.previous);
}

void CommApiRecorder::Fail(CommCall call, DWORD error)
{
    // A second failure for the same call replaces the first error.
    state.failures[call] = error;
}

void CommApiRecorder::WriteShort()
{
    state.writeShort = true;
}

void CommApiRecorder::ReadNothing()
{
    state.readNothing = true;
}

// The reference follows live state: later calls appear in it and Clear empties it.
const CommRecord& CommApiRecorder::Record() const
{
    return state.record;
}

int CommApiRecorder::Count(CommCall call) const
{
    return static_cast<int>(std::count(state.record.calls.begin(), state.record.calls.end(), call));
}

void CommApiRecorder::Clear()
{
    // Only the record is emptied; requested failures, short writes and empty reads stay in force.
    state.record = CommRecord{};
}

} // namespace corvane::testing
