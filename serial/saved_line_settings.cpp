// Through the kernel's termios2, which carries the numeric speeds; kept
// apart because <asm/termbits.h> cannot live beside <termios.h>.
#include "serial/saved_line_settings.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

namespace corvane {

// Save keeps the tty's settings as raw bytes and Restore writes them back, while ReadLineRate only
// queries and keeps no state. The header sees a plain byte array, so the build must stop if the
// kernel struct outgrows it.
static_assert(sizeof(struct termios2) <= SavedLineSettings::kStorageSize, "termios2 must fit the storage");

bool SavedLineSettings::Save(int fd)
{
    struct termios2 settings {};
    // A failed read also invalidates an earlier snapshot, because the flag is overwritten either
    // way.
    saved = ioctl(fd, TCGETS2, &settings) == 0;
    if (saved) {
        std::memcpy(storage, &settings, sizeof settings);
    }
    return saved;
}

bool SavedLineSettings::Restore(int fd) const
{
    if (!saved) {
        // Nothing saved counts as success, so true does not prove the tty was touched.
        return true;
    }
    struct termios2 settings {};
    std::memcpy(&settings, storage, sizeof settings);
    // TCSETS2 acts at once without waiting for queued output, so SerialDevice::Close drains first.
    return ioctl(fd, TCSETS2, &settings) == 0;
}

bool ReadLineRate(int fd, std::uint32_t& rate, int& error)
{
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0) {
        error = errno;
        return false;
    }
    // LineTook compares this with the requested baud rate; on failure the caller's value stays
    // untouched.
    rate = settings.c_ospeed;
    return true;
}

}  // namespace corvane
