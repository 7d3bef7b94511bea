// --baud auto: the speed each port is opened at, found the way 'corvane
// find' finds it, for the commands that talk to the reader's firmware.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/cli/commands.h"

namespace corvane::cli {

// The speed to open the port at: --baud, or with --baud auto the speed the
// reader answers at, said on stderr ("corvane: found the reader on P at
// 19200 baud"). A port where a bootloader answers is refused with the way
// back; one where nothing answers with what was tried. given is the --port
// that named it (empty: none did). False with the failure reported and
// exitCode set.
bool ChooseSpeed(const CommonOptions& common, const std::string& portName, const std::string& given,
    std::uint32_t& speed, int& exitCode);

// The same for several ports, searched at the same time; speeds gets one a
// port. With leaveOut (--all: adapters that hold no reader), a port where no
// reader answers is said on stderr and left out of portNames, and it fails
// only when none is left; otherwise any such port fails it.
bool ChooseSpeeds(const CommonOptions& common, std::vector<std::string>& portNames,
    const std::vector<std::string>& given, bool leaveOut, std::vector<std::uint32_t>& speeds, int& exitCode);

} // namespace corvane::cli
