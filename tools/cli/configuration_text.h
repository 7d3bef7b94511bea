// The reader's configuration as the parameter panel labels it, and as JSON.
#pragma once

#include <string>

#include "reader/reader_message.h"
#include "tools/cli/json_text.h"

namespace corvane::cli {

// "Firmware Version: 01.05" ... "Mode: ASCII", one line each, each ending in a line feed.
std::string ConfigurationLines(const CurrentConfigurationMessage& message);
// One JSON object on one line, ending in a line feed.
std::string ConfigurationJson(const CurrentConfigurationMessage& message);
// That object: firmwareVersion, firmwareCrc, rfModuleVersion, radioPower,
// timedInterval, bufferPeriod, pulseWidth, pulsePeriod, serialMode.
Json ConfigurationObject(const CurrentConfigurationMessage& message);

const char* ModeName(std::uint8_t serialMode);

}  // namespace corvane::cli
