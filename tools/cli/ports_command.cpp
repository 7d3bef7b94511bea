// corvane ports: the serial ports present, one display name per line; with
// -v each with its COM number, device and USB adapter, with --json as JSON.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "serial/device_enumerator.h"
#include "tools/cli/command_support.h"
#include "tools/cli/commands.h"
#include "tools/cli/port_argument.h"
#include "tools/cli/port_details_text.h"
#include "tools/cli/port_system.h"

namespace corvane::cli {

namespace {

struct PortsOptions {
    bool verbose = false;
    bool json = false;
};

// Sorted by display name, as the plain list and the app list them.
std::vector<PortDetails> SortedPortDetails()
{
    std::vector<PortDetails> ports;
    DeviceEnumerator().EnumPortDetails(ports);
    std::stable_sort(ports.begin(), ports.end(),
        [](const PortDetails& a, const PortDetails& b) { return a.port.displayName < b.port.displayName; });
    return ports;
}

int RunPorts(const PortsOptions& options)
{
    std::string text;
    if (options.json) {
        text = PortDetailsJson(SortedPortDetails());
    } else if (options.verbose) {
        text = PortDetailsLines(SortedPortDetails());
    } else {
        for (const std::string& port : SortedPorts()) {
            text += port + "\n";
        }
    }
    if (!PrintOut(text)) {
        return 1;
    }
    if (const std::string problem = PortListProblem(); !problem.empty()) {
        return Fail(problem);
    }
    return 0;
}

} // namespace

Command AddPortsCommand(CLI::App& app, const CommonOptions&)
{
    auto options = std::make_shared<PortsOptions>();
    auto* ports = app.add_subcommand("ports", "List the serial ports, one display name per line");
    ports->add_flag("-v,--verbose", options->verbose,
        "Each port with its COM number, device node and, for a USB adapter, its vendor and product ids, serial "
        "number and /dev/serial/by-id link");
    ports->add_flag("--json", options->json, "The same details as one JSON array");
    return {ports, [options] { return RunPorts(*options); }};
}

} // namespace corvane::cli
