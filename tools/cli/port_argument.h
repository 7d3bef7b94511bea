// Turns the --port argument into the display name the session opens.
#pragma once

#include <string>
#include <vector>

namespace corvane::cli {

// The ports present, sorted, as the app lists them.
std::vector<std::string> SortedPorts();

// A display name or "COM<N>" is used as given; a device path is looked up
// among the real devices and the port map; empty picks the first port whose
// name contains "USB Serial Port". False with a message when nothing fits.
bool ResolvePortArgument(const std::string& argument, std::string& displayName, std::string& message);

}  // namespace corvane::cli
