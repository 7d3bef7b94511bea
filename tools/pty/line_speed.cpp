// Reads a terminal's output speed as a number, also for rates without a
// Bxxx constant (set with BOTHER). Kept apart because the kernel's termios2
// header cannot live beside <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstdint>

namespace corvane {

std::uint32_t ReadLineSpeed(int fd)
{
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0) {
        return 0;
    }
    return settings.c_ospeed;
}

}  // namespace corvane
