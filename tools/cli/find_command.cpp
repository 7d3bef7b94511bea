// corvane find: what answers on each USB serial adapter, or on each port
// named: the reader at its line speed, a bootloader left running by an update
// that was cut short, or nothing. The ports are searched at the same time;
// one that holds something else hears only the search's requests.
#include <memory>
#include <vector>

#include "reader/reader_search.h"
#include "serial/device_enumerator.h"
#include "tools/cli/command_support.h"
#include "tools/cli/finding_text.h"
#include "tools/cli/json_text.h"
#include "tools/cli/port_argument.h"

namespace corvane::cli {

namespace {

struct FindOptions {
    double timeoutSeconds = ReaderSearchTiming{}.speedWaitMs / 1000.0;
    bool json = false;
    bool all = false;
};

// The ports named, or every USB serial adapter. CORVANE_PORT is not used:
// finding the port is what the command is for.
bool PortsToSearch(
    const CommonOptions& common, const FindOptions& options, std::vector<SearchedPort>& ports, int& exitCode)
{
    if (options.all && !common.ports.empty()) {
        exitCode = UsageError("--all takes every USB serial adapter: give it without --port");
        return false;
    }
    std::vector<std::string> names;
    std::string message;
    if (common.ports.empty()) {
        names = UsbAdapterNames();
        if (names.empty()) {
            exitCode = Fail("no USB serial adapter found; name a port with --port ('corvane ports' lists them)");
            return false;
        }
    } else if (!ResolvePortArguments(common.ports, false, names, message)) {
        exitCode = Fail(message);
        return false;
    }
    if (const std::string problem = SamePortProblem(names, common.ports.empty() ? names : common.ports);
        !problem.empty()) {
        exitCode = UsageError(problem);
        return false;
    }
    std::vector<PortDetails> listed;
    DeviceEnumerator().EnumPortDetails(listed);
    for (std::size_t i = 0; i < names.size(); ++i) {
        ports.push_back({names[i], common.ports.empty() ? "" : common.ports[i], DetailsOfPort(names[i], listed)});
    }
    return true;
}

// 0 when every port could be searched and something answered on at least
// one; 1 otherwise.
int ExitCodeOf(const std::vector<ReaderSearchResult>& results)
{
    bool answered = false;
    for (const ReaderSearchResult& result : results) {
        if (result.finding == PortFinding::NotOpened) {
            return 1;
        }
        answered = answered || result.finding != PortFinding::NoAnswer;
    }
    return answered ? 0 : 1;
}

int RunFind(const CommonOptions& common, const FindOptions& options)
{
    std::vector<SearchedPort> ports;
    int exitCode = 0;
    if (!PortsToSearch(common, options, ports, exitCode)) {
        return exitCode;
    }
    std::vector<std::string> names;
    for (const SearchedPort& port : ports) {
        names.push_back(port.name);
    }
    ReaderSearchTiming timing;
    timing.speedWaitMs = static_cast<std::uint32_t>(Seconds(options.timeoutSeconds).count());
    const std::vector<ReaderSearchResult> results = SearchPorts(names, common.baud, timing);
    Json array = Json::array();
    std::string lines;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        array.push_back(FindingObject(ports[i], results[i]));
        lines += ports[i].name + ": " + FindingText(ports[i], results[i]) + "\n";
    }
    if (!PrintOut(options.json ? JsonLine(array) : lines)) {
        return 1;
    }
    return ExitCodeOf(results);
}

} // namespace

Command AddFindCommand(CLI::App& app, const CommonOptions& common)
{
    auto options = std::make_shared<FindOptions>();
    auto* find = app.add_subcommand("find",
        "Find what answers on each USB serial adapter (or each --port): the reader and its speed, asked at each of "
        "its speeds (--baud first), or a bootloader left running by an update that was cut short; the ports are "
        "searched at the same time");
    find->add_flag("--json", options->json,
        "Print one JSON array: an object a port (port, device, state: reader, bootloader, none or unopened; baud, "
        "firmware, productId, chip, recovery, error)");
    find->add_flag("--all", options->all, "Every USB serial adapter (also without --port)");
    find->add_option("--timeout", options->timeoutSeconds, "Seconds to wait for an answer at each speed (0.3)");
    return {find, [&common, options] { return RunFind(common, *options); }, true, true};
}

} // namespace corvane::cli
