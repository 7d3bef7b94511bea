/*
 * Words the result of a port search in two forms, a line for people and a JSON object for scripts.
 * Both switch on the same finding and share the helpers for the firmware version, the product id
 * and the recovery command, so the two forms agree. The recovery command is built from the
 * searched port, not from the result.
 */
#include "tools/cli/finding_text.h"

#include <cstdio>

#include "flasher/stm32_device.h"
#include "reader/display_text.h"
#include "tools/cli/bootloader_run.h"
#include "tools/cli/port_argument.h"
#include "tools/cli/port_system.h"

namespace corvane::cli {

namespace {

std::string FirmwareText(const CurrentConfigurationMessage& configuration)
{
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    configuration.GetFirmwareVersion(major, minor);
    return VersionText(major, minor);
}

// NoAnswer and a value outside the enumeration both end as "none".
const char* StateName(PortFinding finding)
{
    switch (finding) {
    case PortFinding::Reader:
        return "reader";
    case PortFinding::Bootloader:
        return "bootloader";
    case PortFinding::NotOpened:
        return "unopened";
    case PortFinding::NoAnswer:
        break;
    }
    return "none";
}

} // namespace

std::string ProductIdText(std::uint16_t productId)
{
    // The longest text is "0xFFFF", six characters and the terminator, so 8 bytes hold each 16-bit
    // id. Shorter ids are padded to three digits: 0x42 gives "0x042".
    char text[8];
    std::snprintf(text, sizeof text, "0x%03X", static_cast<unsigned>(productId));
    return text;
}

std::string BootloaderRecoveryCommand(const SearchedPort& port)
{
    // The port as the user gave it comes first; the opened name stands in when the tool found the
    // adapter itself.
    const std::string recoveryPort = RecoveryPortArgument(port.given.empty() ? port.name : port.given, port.details);
    return "corvane flash IMAGE --in-bootloader --port " + ShellWord(recoveryPort);
}

std::string FindingText(const SearchedPort& port, const ReaderSearchResult& result)
{
    switch (result.finding) {
    case PortFinding::Reader:
        // The reader can be found without its configuration having been read, so the version may
        // be unknown.
        return "reader at " + std::to_string(result.baudRate) + " baud, firmware "
            + (result.configuration ? FirmwareText(*result.configuration) : "unknown");
    case PortFinding::Bootloader:
        return "bootloader of chip " + ProductIdText(result.productId)
            + " (an update was cut short: " + BootloaderRecoveryCommand(port) + ")";
    case PortFinding::NotOpened:
        return "not searched: " + OpenFailureText(result.errorText);
    case PortFinding::NoAnswer:
        break;
    }
    return result.heardOther ? "no answer (bytes came, but not from a reader or its bootloader)" : "no answer";
}

Json FindingObject(const SearchedPort& port, const ReaderSearchResult& result)
{
    const bool reader = result.finding == PortFinding::Reader;
    const bool bootloader = result.finding == PortFinding::Bootloader;
    // Null for an id the device table lacks: "chip" is then null while "productId" still carries
    // the number.
    const Stm32Device* chip = bootloader ? FindDevice(result.productId) : nullptr;
    Json object;
    // Each key is set whatever the finding, with null where it does not apply, so scripts can rely
    // on a fixed set of keys.
    object["port"] = port.name;
    object["device"] = port.details ? Json(port.details->port.devicePath) : Json(nullptr);
    object["state"] = StateName(result.finding);
    object["baud"] = reader ? Json(result.baudRate) : Json(nullptr);
    object["firmware"] = reader && result.configuration ? Json(FirmwareText(*result.configuration)) : Json(nullptr);
    object["productId"] = bootloader ? Json(ProductIdText(result.productId)) : Json(nullptr);
    object["chip"] = chip != nullptr ? Json(chip->name) : Json(nullptr);
    object["recovery"] = bootloader ? Json(BootloaderRecoveryCommand(port)) : Json(nullptr);
    object["error"]
        = result.finding == PortFinding::NotOpened ? Json(OpenFailureText(result.errorText)) : Json(nullptr);
    return object;
}

} // namespace corvane::cli
