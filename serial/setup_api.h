// The SetupAPI calls of the port enumeration, gathered so that a test can
// play a machine's devices. Windows only.
#pragma once

#include <windows.h>
#include <setupapi.h>

namespace corvane {

struct SetupApi {
    decltype(&::SetupDiGetClassDevsA) getClassDevs;
    decltype(&::SetupDiEnumDeviceInfo) enumDeviceInfo;
    decltype(&::SetupDiGetDeviceRegistryPropertyW) getDeviceRegistryProperty;
    // Null where the system does not offer it (Wine's SetupAPI, for one).
    decltype(&::SetupDiGetCustomDevicePropertyW) getCustomDeviceProperty;
    decltype(&::SetupDiDestroyDeviceInfoList) destroyDeviceInfoList;
};

// The system's own functions; the custom-property call is looked up at run
// time, so that the program starts where the system lacks it.
SetupApi SystemSetupApi();

// The device interface class of COM ports, {86E0D1E0-8089-11D0-9CE4-08003E301F73}.
inline constexpr GUID kComPortInterface
    = {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

// The result code of a system error code, as HRESULT_FROM_SETUPAPI makes it:
// a SetupAPI code (top three bits set) becomes 0x800F0000 | its low 16
// bits, any other positive code 0x80070000 | its low 16 bits; zero and
// negative values (as signed) stay.
DWORD ResultFromSetupApiError(DWORD code);

} // namespace corvane
