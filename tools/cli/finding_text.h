// What a search of a port found, as the tool says it: a line for people, a
// JSON object for scripts, and the way back for a reader found in its
// bootloader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "reader/reader_search.h"
#include "serial/port_details.h"
#include "tools/cli/json_text.h"

namespace corvane::cli {

// One searched port: the name it was opened by, the --port that named it
// (empty when none did: a USB adapter found by the tool), and what the port
// list holds of it.
struct SearchedPort {
    std::string name;
    std::string given;
    std::optional<PortDetails> details;
};

// "0x435", as the device table names a chip.
std::string ProductIdText(std::uint16_t productId);

// "corvane flash IMAGE --in-bootloader --port P": the update that takes a
// reader from its bootloader, the port by its /dev/serial/by-id link where it
// has one.
std::string BootloaderRecoveryCommand(const SearchedPort& port);

// "reader at 19200 baud, firmware 01.05", "bootloader of chip 0x435 (an
// update was cut short: corvane flash IMAGE --in-bootloader --port P)", "no
// answer", or why the port could not be searched.
std::string FindingText(const SearchedPort& port, const ReaderSearchResult& result);

// The same as an object: port, device, state (reader, bootloader, none or
// unopened), baud, firmware, productId, chip, recovery and error, null where
// they do not apply.
Json FindingObject(const SearchedPort& port, const ReaderSearchResult& result);

} // namespace corvane::cli
