// A site profile: the settings every reader of a site is given, kept in a
// file. It is the JSON object `config get --json` prints for one reader:
//
//   {"formatVersion":1,"firmwareVersion":"01.05","firmwareCrc":"0x00001234",
//    "rfModuleVersion":"02.03","radioPower":25,"timedInterval":250,
//    "bufferPeriod":2,"pulseWidth":80,"pulsePeriod":1600,"serialMode":"ASCII",
//    "baudRate":57600}
//
// formatVersion (1) is required, so that a file written today can be told
// from one a later version writes. The settings are radioPower,
// timedInterval, bufferPeriod, pulseWidth and pulsePeriod (whole numbers in
// the panel's ranges), serialMode ("ASCII" or "HID", any case) and baudRate
// (the reader's line speed, one it can be set to); a setting left out is
// left as each reader has it. firmwareVersion, firmwareCrc, rfModuleVersion
// and port (what config get printed besides the settings) are texts that say
// where the profile came from and are not written to a reader. Every other
// key is refused, as is a key given twice.
//
// Reading a profile checks everything before anything is sent; nothing here
// prints or touches a port.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/cli/configuration_request.h"
#include "tools/cli/json_text.h"

namespace corvane::cli {

inline constexpr std::string_view kProfileVersionKey = "formatVersion";
inline constexpr std::int64_t kProfileVersion = 1;

// A profile file is a few hundred bytes: a larger file is no profile.
inline constexpr std::size_t kMostProfileBytes = 64 * 1024;

// The reader's configuration as a profile, the reader answering at the
// given line speed: the object config get --json prints.
Json ProfileObject(const CurrentConfigurationMessage& message, std::uint32_t baudRate);

// Where a profile's settings came from, as the texts the reader's report
// gives ("01.05", "0x00001234", "02.03"); an empty text is left out.
struct ProfileSource {
    std::string firmwareVersion;
    std::string firmwareCrc;
    std::string rfModuleVersion;
};

// Settings as a profile, keys in the order config get --json writes them:
// every field of the configuration, baudRate included.
Json ProfileObject(const ProfileSource& source, const ReaderConfiguration& settings);
// That object on one line, ending in a line feed.
std::string ProfileJson(const CurrentConfigurationMessage& message, std::uint32_t baudRate);

// The settings of a profile's text. False with a message that names every
// problem found (joined by "; "), the request then left empty.
bool ParseProfile(const std::string& text, ConfigurationRequest& request, std::string& message);

// The settings of the profile file at the path (UTF-8). False with a
// message when it cannot be read, is too large, or is no valid profile.
bool ReadProfile(const std::string& path, ConfigurationRequest& request, std::string& message);

} // namespace corvane::cli
