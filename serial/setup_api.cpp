/*
 * Turns SetupAPI error codes into HRESULT values and fills the table of SetupAPI functions.
 */
#include "serial/setup_api.h"

namespace corvane {

namespace {

constexpr DWORD kSetupApiCodeBits = 0xE0000000;

} // namespace

DWORD ResultFromSetupApiError(DWORD code)
{
    // SetupAPI's own codes move to facility 0x800F: 0xE0000203 becomes 0x800F0203.
    if ((code & kSetupApiCodeBits) == kSetupApiCodeBits) {
        return (code & 0x0000FFFF) | 0x800F0000;
    }
    // Plain Win32 codes move to facility 7, so 5 becomes 0x80070005; 0 and negative values pass
    // unchanged.
    if (static_cast<LONG>(code) > 0) {
        return (code & 0x0000FFFF) | 0x80070000;
    }
    return code;
}

SetupApi SystemSetupApi()
{
    SetupApi api{&::SetupDiGetClassDevsA, &::SetupDiEnumDeviceInfo, &::SetupDiGetDeviceRegistryPropertyW, nullptr,
        &::SetupDiDestroyDeviceInfoList};
    // Looked up at run time; the entry stays null if the export is absent.
    if (const HMODULE module = ::GetModuleHandleW(L"setupapi.dll")) {
        if (const FARPROC function = ::GetProcAddress(module, "SetupDiGetCustomDevicePropertyW")) {
            api.getCustomDeviceProperty
                = reinterpret_cast<decltype(api.getCustomDeviceProperty)>(reinterpret_cast<void (*)()>(function));
        }
    }
    return api;
}

} // namespace corvane
