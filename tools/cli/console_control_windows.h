// The console's control handler that the interrupt watch registers
// (interrupt_watch_windows.cpp), named so that a test can call it the way
// the system does, on a thread of its own. Windows only.
//
// Ctrl-C and Ctrl-Break set the watch's flag and return at once: the command
// finishes the block on the wire and ends by itself. The console's closing
// sets it too, but the system ends the process as soon as the handler
// returns (and about 5 s after the event in any case), so for that event the
// handler returns only once the watch has ended, that is once the command
// has wound up: the block finished, the reader told, the way back printed.
#pragma once

#include <windows.h>

namespace corvane::cli {

BOOL WINAPI OnConsoleControl(DWORD event);

// Longest the handler waits for the watch's end after the console's closing,
// in milliseconds; the system's own limit is shorter, so this only bounds the
// wait where no system ends the process.
inline constexpr DWORD kCloseWaitMilliseconds = 20000;

} // namespace corvane::cli
