// corvane ports: the serial ports present, one display name per line.
#include <cstdio>

#include "tools/cli/command_support.h"
#include "tools/cli/commands.h"
#include "tools/cli/port_argument.h"
#include "tools/cli/port_system.h"

namespace corvane::cli {

namespace {

int RunPorts()
{
    for (const std::string& port : SortedPorts()) {
        std::printf("%s\n", port.c_str());
    }
    if (const std::string problem = PortListProblem(); !problem.empty()) {
        std::fflush(stdout);
        return Fail(problem);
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
