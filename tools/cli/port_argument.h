// Turns the --port argument into the name the session opens.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "serial/port_details.h"

namespace corvane::cli {

// The ports present, sorted, as the app lists them.
std::vector<std::string> SortedPorts();

// The port CORVANE_PORT names, the default of --port; empty when unset.
std::string DefaultPortArgument();

// The display names of the USB serial adapters present, sorted: the ports
// whose name holds "USB Serial Port".
std::vector<std::string> UsbAdapterNames();

// Why an argument cannot name a port: empty for a display name (a text
// holding "(COM<N>)" that names that port), COM<N> in any case, a device
// path (beginning with '/', "./" or "../") or a bare device name such as
// ttyUSB0; otherwise the usage message.
std::string PortArgumentProblem(const std::string& argument);

// The name to open for --port: a display name as given; COM<N> as "COM<N>";
// a map entry's path as its COM number; any other path (or a bare device
// name, under /dev) as the device itself, once it is known to be a terminal;
// empty stands for the default port: CORVANE_PORT, else the first port
// whose name contains "USB Serial Port". False with a message when nothing
// fits.
bool ResolvePortArgument(const std::string& argument, std::string& portName, std::string& message);

// The names to open for every --port, in order (the default port when none
// is given), or with `all` every port whose display name contains "USB
// Serial Port". False with a message when one does not resolve or `all`
// finds none.
bool ResolvePortArguments(
    const std::vector<std::string>& arguments, bool all, std::vector<std::string>& portNames, std::string& message);

// The usage message when two of the names (resolved from the arguments, one
// each) lead to the same device: each session would take the other's bytes.
// Empty when every name has a device of its own.
std::string SamePortProblem(const std::vector<std::string>& portNames, const std::vector<std::string>& arguments);

// The usage message of a command that will not choose between several USB
// serial adapters on its own: the adapters, one a line, and how to name one.
std::string SeveralAdaptersProblem(const std::vector<std::string>& adapters);

// The port a resolved name leads to, as the port list shows it; nullopt
// when the list does not hold it (a device path outside the map, say).
std::optional<PortDetails> DetailsOfPort(const std::string& portName);
// The same from a list made once (the list takes a while to make).
std::optional<PortDetails> DetailsOfPort(const std::string& portName, const std::vector<PortDetails>& ports);

// "port: <display name> <device path>", the line that says which port a
// command uses; a port the list does not hold shows as it was opened.
std::string PortLine(const std::string& portName, const std::optional<PortDetails>& details);

// The --port of a command given to the user for later (the way back after
// a failed update): the adapter's /dev/serial/by-id link where it has one,
// which still leads to it after a re-plug, else the --port given (empty for
// none).
std::string RecoveryPortArgument(const std::string& given, const std::optional<PortDetails>& details);

}  // namespace corvane::cli
