#include "tools/cli/port_system.h"

#include "serial/serial_port.h"

namespace corvane::cli {

const char* const kPortOptionHelp
    = "Port: a display name or COM<N> (default: %CORVANE_PORT%, else the first USB serial adapter, but config "
      "set, config defaults, config apply, flash and unprotect will not choose between several); monitor, find, "
      "flash, verify, config get and config apply take it more than once";
const char* const kPortForms = "a display name such as 'USB Serial Port (COM5)' or COM<N>";

bool IsDevicePath(const std::string&)
{
    return false;
}

std::string BareDeviceNamePath(const std::string&)
{
    return "";
}

bool ResolveDevicePath(const std::string& argument, std::string&, std::string& message)
{
    message = argument + " is not a port: on Windows a port is named by COM<N> ('corvane ports' lists them)";
    return false;
}

std::string DeviceOf(const std::string& portName)
{
    return "COM" + std::to_string(SerialPort::ParsePortNumber(portName));
}

// The system's texts differ from language to language: no hint is told
// from them. A port that exists but cannot be opened is most often held by
// another program.
std::string OpenFailureText(const std::string& errorText)
{
    return errorText + " ('corvane ports' lists the ports present; a port another program holds cannot be opened)";
}

std::string PortListProblem()
{
    return "";
}

} // namespace corvane::cli
