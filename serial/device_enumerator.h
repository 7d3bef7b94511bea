// Lists the serial ports present by their display names, each through its
// system's own device registry: udev on Linux, SetupAPI on Windows.
#pragma once

#if defined(_WIN32)
#include "serial/device_enumerator_windows.h"
#else
#include "serial/device_enumerator_linux.h"
#endif
