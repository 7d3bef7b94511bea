// How --port names a port on each system, beyond a display name and
// COM<N>: device paths and the port map on Linux, nothing more on Windows;
// and what the tool adds when a port cannot be opened or listed.
#pragma once

#include <string>

namespace corvane::cli {

// The ways to name a port, for --help and for the usage message.
extern const char* const kPortOptionHelp;
extern const char* const kPortForms;

// Whether the argument is a device path (Linux: beginning with '/', "./"
// or "../"; Windows: never).
bool IsDevicePath(const std::string& argument);
// The device path a bare device name stands for (Linux: "ttyUSB0" is
// /dev/ttyUSB0, for any "tty" name followed by letters and a number;
// Windows: none). Empty when the argument is no such name.
std::string BareDeviceNamePath(const std::string& argument);
// The name to open for a device path: a port map entry's COM number, or the
// device itself once it is known to be a terminal. False with a message
// when it names no serial port.
bool ResolveDevicePath(const std::string& argument, std::string& portName, std::string& message);

// What a resolved name leads to, for telling two names of one device apart:
// on Linux the node with every link followed (a COM number that leads
// nowhere stays itself), on Windows the COM number.
std::string DeviceOf(const std::string& portName);

// The session's failure to open a port, with what may help the user.
std::string OpenFailureText(const std::string& errorText);

// Why some ports may be missing from the list (an unusable port map on
// Linux); empty when the list is whole.
std::string PortListProblem();

} // namespace corvane::cli
