// What kind of device node a path leads to, told from its stat alone:
// nothing is opened, so no modem line moves and no device wakes up.
#pragma once

#include <sys/stat.h>

namespace corvane {

// A pseudo-terminal's slave side (/dev/pts/N, or a legacy /dev/ttyp*).
bool IsPseudoTerminalNode(const struct stat& info);

// A character device of the terminal kind: a pseudo-terminal, or a device
// of the kernel's tty class (serial ports, USB serial adapters, consoles).
bool IsTerminalNode(const struct stat& info);

}  // namespace corvane
