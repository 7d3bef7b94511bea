/*
 * Keeps one process-wide table of Win32 calls, initially the system's own, which SetCommApi
 * replaces whole.
 */
#include "serial/comm_api.h"

namespace corvane {

namespace {

// Filled by position: getCommState and setCommState have the same type, so swapping them would
// still compile.
constexpr CommApi kSystemCommApi = {
    &::CreateFileW,
    &::SetupComm,
    &::SetCommMask,
    &::GetCommState,
    &::SetCommState,
    &::SetCommTimeouts,
    &::ReadFile,
    &::WriteFile,
    &::PurgeComm,
    &::ClearCommError,
    &::CloseHandle,
};

CommApi activeCommApi = kSystemCommApi;

} // namespace

const CommApi& SystemCommApi()
{
    return kSystemCommApi;
}

CommApi SetCommApi(const CommApi& api)
{
    const CommApi previous = activeCommApi;
    activeCommApi = api;
    return previous;
}

// The reference is to the live table, so a later SetCommApi shows through it.
const CommApi& ActiveCommApi()
{
    return activeCommApi;
}

} // namespace corvane
