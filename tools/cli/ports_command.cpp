// corvane ports: the serial ports present, one display name per line.
#include <cstdio>

#include "serial/port_map.h"
#include "tools/cli/command_support.h"
#include "tools/cli/commands.h"
#include "tools/cli/port_argument.h"

namespace corvane::cli {

namespace {

int RunPorts()
{
    for (const std::string& port : SortedPorts()) {
        std::printf("%s\n", port.c_str());
    }
    // The ports of a map that cannot be trusted are missing from the list.
    if (const std::string problem = PortMapDirectoryProblem(); !problem.empty()) {
        std::fflush(stdout);
        return Fail("the port map " + PortMapDirectory() + " is not used: " + problem
            + "; the ports registered there are not listed");
    }
    return 0;
}

} // namespace

Command AddPortsCommand(CLI::App& app, const CommonOptions&)
{
    auto* ports = app.add_subcommand("ports", "List the serial ports, one display name per line");
    return {ports, RunPorts};
}

} // namespace corvane::cli
