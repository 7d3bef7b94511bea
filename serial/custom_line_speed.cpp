// Line speeds without a Bxxx constant (14400, for one), set through the
// kernel's termios2 with BOTHER. Kept apart because <asm/termbits.h> cannot
// live beside <termios.h>.
#include "serial/custom_line_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace corvane {

bool SetCustomLineSpeed(int fd, std::uint32_t baudRate, int& error)
{
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0) {
        error = errno;
        return false;
    }
    settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = baudRate;
    settings.c_ospeed = baudRate;
    if (ioctl(fd, TCSETS2, &settings) != 0) {
        error = errno;
        return false;
    }
    return true;
}

}  // namespace corvane
