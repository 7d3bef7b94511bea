// The reader's configuration as the parameter panel labels it (as JSON: a
// site profile, site_profile.h).
#pragma once

#include <string>

#include "reader/reader_message.h"

namespace corvane::cli {

// "Firmware Version: 01.05" ... "Mode: ASCII", one line each, each ending in a line feed.
std::string ConfigurationLines(const CurrentConfigurationMessage& message);

const char* ModeName(std::uint8_t serialMode);

}  // namespace corvane::cli
