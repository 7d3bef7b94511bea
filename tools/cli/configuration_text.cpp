/*
 * Turns a configuration message into the labelled lines the tool prints. ConfigurationLines first
 * has the versions and the CRC formatted into a Texts, then joins these with the numeric settings
 * and the mode name.
 */
#include "tools/cli/configuration_text.h"

#include "reader/display_text.h"

namespace corvane::cli {

namespace {

struct Texts {
    std::string firmwareVersion;
    std::string firmwareCrc;
    std::string rfModuleVersion;
};

Texts InformationTexts(const CurrentConfigurationMessage& m)
{
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    Texts texts;
    m.GetFirmwareVersion(major, minor);
    texts.firmwareVersion = VersionText(major, minor);
    texts.firmwareCrc = CrcText(m.GetFirmwareCrc());
    // Writes over the same two bytes, so the firmware text has to be made before this call.
    m.GetRfModuleVersion(major, minor);
    texts.rfModuleVersion = VersionText(major, minor);
    return texts;
}

}  // namespace

// Only 2 gives "HID"; 0, 1, 3 and the rest read as "ASCII".
const char* ModeName(std::uint8_t serialMode) { return serialMode == 2 ? "HID" : "ASCII"; }

std::string ConfigurationLines(const CurrentConfigurationMessage& m)
{
    const Texts texts = InformationTexts(m);
    // The first + already yields a std::string, so the literals and ModeName's pointer after it
    // are appended as text.
    return "Firmware Version: " + texts.firmwareVersion + "\n" +
           "Firmware CRC: " + texts.firmwareCrc + "\n" +
           "RF Module Version: " + texts.rfModuleVersion + "\n" +
           "Radio Power: " + std::to_string(m.GetRadioPower()) + " dBm\n" +
           "Timed Interval: " + std::to_string(m.GetTimedInterval()) + " msec\n" +
           "Buffer Period: " + std::to_string(m.GetBufferPeriod()) + " sec\n" +
           "Pulse Width: " + std::to_string(m.GetPulseWidth()) + " \u03bcsec\n" +
           "Pulse Period: " + std::to_string(m.GetPulsePeriod()) + " \u03bcsec\n" +
           "Mode: " + ModeName(m.GetSerialMode()) + "\n";
}

}  // namespace corvane::cli
