#include "serial/terminal_device.h"

#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace corvane {

namespace {

constexpr unsigned kLegacyPtySlaveMajor = 3;
constexpr unsigned kFirstPtySlaveMajor = 136;  // eight majors of Unix98 pty slaves
constexpr unsigned kLastPtySlaveMajor = 143;

// Terminal majors for a system without /sys: the serial ports, the
// consoles, ttyACM, ttyUSB and the low-density serial ports (ttyAMA and
// kin).
constexpr unsigned kWellKnownTerminalMajors[] = {4, 5, 166, 188, 204};

enum class SysfsAnswer { Terminal, Other, Unknown };

// The kernel's own word: the device's class in /sys/dev/char.
SysfsAnswer SysfsClassIsTty(const struct stat& info)
{
    const std::string device = "/sys/dev/char/" + std::to_string(major(info.st_rdev)) + ":" +
                               std::to_string(minor(info.st_rdev));
    char target[4096];
    const ssize_t length = ::readlink((device + "/subsystem").c_str(), target, sizeof target - 1);
    if (length < 0) {
        // Without /sys mounted there is no telling; with it, a device
        // missing there (or without a class) is no terminal.
        struct stat sysfs {};
        return ::stat("/sys/dev/char", &sysfs) == 0 ? SysfsAnswer::Other : SysfsAnswer::Unknown;
    }
    const std::string_view subsystem(target, static_cast<std::size_t>(length));
    const std::string_view tty = "/tty";
    const bool isTty = subsystem.size() >= tty.size() && subsystem.substr(subsystem.size() - tty.size()) == tty;
    return isTty ? SysfsAnswer::Terminal : SysfsAnswer::Other;
}

}  // namespace

bool IsPseudoTerminalNode(const struct stat& info)
{
    if (!S_ISCHR(info.st_mode)) {
        return false;
    }
    const unsigned deviceMajor = major(info.st_rdev);
    return deviceMajor == kLegacyPtySlaveMajor ||
           (deviceMajor >= kFirstPtySlaveMajor && deviceMajor <= kLastPtySlaveMajor);
}

bool IsTerminalNode(const struct stat& info)
{
    if (!S_ISCHR(info.st_mode)) {
        return false;
    }
    if (IsPseudoTerminalNode(info)) {
        return true;  // pty slaves have no entry in /sys
    }
    switch (SysfsClassIsTty(info)) {
    case SysfsAnswer::Terminal:
        return true;
    case SysfsAnswer::Other:
        return false;
    case SysfsAnswer::Unknown:
        break;
    }
    const unsigned deviceMajor = major(info.st_rdev);
    for (const unsigned known : kWellKnownTerminalMajors) {
        if (deviceMajor == known) {
            return true;
        }
    }
    return false;
}

}  // namespace corvane
