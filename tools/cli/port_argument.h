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

}  // namespace corvane::cli
