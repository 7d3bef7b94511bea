/*
 * Settles the speed a port is opened at before a link to its reader exists. A fixed --baud is
 * passed on without touching a port; with auto the ports are searched, and each result becomes
 * either a refusal or a pair of port name and speed. ChooseSpeed is the one-port case of
 * ChooseSpeeds, so both refuse a port with the same words.
 */
#include "tools/cli/auto_baud.h"

#include "reader/reader_search.h"
#include "serial/device_enumerator.h"
#include "tools/cli/command_support.h"
#include "tools/cli/console.h"
#include "tools/cli/finding_text.h"
#include "tools/cli/port_argument.h"
#include "tools/cli/port_system.h"

namespace corvane::cli {

namespace {

// Why the port is no use to the command: a bootloader, silence, or a port
// that would not open. Empty for a reader.
std::string RefusalText(const SearchedPort& port, const ReaderSearchResult& result)
{
    switch (result.finding) {
    case PortFinding::Reader:
        return "";
    case PortFinding::Bootloader:
        return "the reader on " + port.name + " is in its bootloader (chip " + ProductIdText(result.productId)
            + "): an update was cut short; finish it with: " + BootloaderRecoveryCommand(port);
    case PortFinding::NotOpened:
        // Leaves the switch for the return at the end, so a value outside the cases also ends in a
        // text.
        break;
    case PortFinding::NoAnswer:
        return "no reader answers on " + port.name + " at any of its speeds (" + ReaderBaudRatesText(" or ")
            + " baud), nor a bootloader: is it on another port? 'corvane ports' lists them";
    }
    return OpenFailureText(result.errorText);
}

} // namespace

bool ChooseSpeed(const CommonOptions& common, const std::string& portName, const std::string& given,
    std::uint32_t& speed, int& exitCode)
{
    std::vector<std::string> names{portName};
    std::vector<std::uint32_t> speeds;
    if (!ChooseSpeeds(common, names, {given}, false, speeds, exitCode)) {
        return false;
    }
    // With leaveOut false, success means that no port was skipped, so speeds holds exactly one
    // entry here.
    speed = speeds.front();
    return true;
}

bool ChooseSpeeds(const CommonOptions& common, std::vector<std::string>& portNames,
    const std::vector<std::string>& given, bool leaveOut, std::vector<std::uint32_t>& speeds, int& exitCode)
{
    if (!common.autoBaud) {
        speeds.assign(portNames.size(), common.baud);
        return true;
    }
    const std::vector<ReaderSearchResult> results = SearchPorts(portNames, common.baud);
    std::vector<PortDetails> listed;
    DeviceEnumerator().EnumPortDetails(listed);
    std::vector<std::string> found;
    speeds.clear();
    for (std::size_t i = 0; i < portNames.size(); ++i) {
        // given may be shorter than portNames; a port without an entry counts as not named by any
        // --port.
        const SearchedPort port{portNames[i], i < given.size() ? given[i] : "", DetailsOfPort(portNames[i], listed)};
        if (const std::string refusal = RefusalText(port, results[i]); !refusal.empty()) {
            if (!leaveOut) {
                exitCode = Fail(refusal);
                return false;
            }
            ErrorOut("corvane: " + refusal + "; it is left out\n");
            continue;
        }
        ErrorOut(
            "corvane: found the reader on " + port.name + " at " + std::to_string(results[i].baudRate) + " baud\n");
        // Both lists grow together, so index i keeps meaning the same port: of A, B and C with B
        // left out, found is {A, C} with two speeds.
        found.push_back(port.name);
        speeds.push_back(results[i].baudRate);
    }
    if (found.empty()) {
        exitCode = Fail("no reader answers on any of the ports");
        return false;
    }
    // The caller's list is replaced only on success; after a failure it still names the ports it
    // came with.
    portNames = found;
    return true;
}

} // namespace corvane::cli
