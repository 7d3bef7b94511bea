// Turns the --port argument into the name the session opens.
#pragma once

#include <string>
#include <vector>

namespace corvane::cli {

// The ports present, sorted, as the app lists them.
std::vector<std::string> SortedPorts();

// Why an argument cannot name a port: empty for a display name (a text
// holding "(COM<N>)" that names that port), COM<N> in any case, or a device
// path (beginning with '/', "./" or "../"); otherwise the usage message.
std::string PortArgumentProblem(const std::string& argument);

// The name to open for --port: a display name as given; COM<N> as "COM<N>";
// a map entry's path as its COM number; any other path as the device itself,
// once it is known to be a terminal; empty picks the first port whose name
// contains "USB Serial Port". False with a message when nothing fits.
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

}  // namespace corvane::cli
