/*
 * Creates a pseudo-terminal pair: this side reads and writes the master, while another program can
 * open the slave path like a serial port. Open also keeps a slave descriptor of its own, through
 * which raw mode and exclusive access are set. Both descriptors are non-blocking, so waiting is
 * done in poll. Until Open succeeds, reads return nothing and the queries give 0 or false.
 */
#include "tools/pty/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace corvane {

namespace {

struct SpeedEntry {
    speed_t speed;
    std::uint32_t baud;
};

// The constants are codes rather than rates (on Linux B9600 is 13), hence the lookup.
constexpr SpeedEntry kSpeeds[] = {
    {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
    {B200, 200},       {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
    {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
    {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B500000, 500000},
    {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000},
};

void MakeRaw(int fd)
{
    termios settings{};
    if (tcgetattr(fd, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(fd, TCSANOW, &settings);
    }
}

}  // namespace

std::uint32_t SpeedToBaud(unsigned int speed)
{
    for (const SpeedEntry& entry : kSpeeds) {
        if (entry.speed == speed) {
            return entry.baud;
        }
    }
    return 0;
}

PseudoTerminal::~PseudoTerminal() { Close(); }

bool PseudoTerminal::Open()
{
    Close();
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0) {
        return false;
    }
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        // Close makes system calls that may overwrite errno, and the caller should find the reason
        // for the failure there.
        const int saved = errno;
        Close();
        errno = saved;
        return false;
    }
    slavePath = name;
    // While this descriptor is open, the master sees no hang-up when the other program closes its
    // end, and the terminal settings last until the next opening.
    keeper = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (keeper < 0) {
        const int saved = errno;
        Close();
        errno = saved;
        return false;
    }
    MakeRaw(keeper);
    return true;
}

void PseudoTerminal::Close()
{
    if (keeper >= 0) {
        ::close(keeper);
        keeper = -1;
    }
    if (master >= 0) {
        ::close(master);
        master = -1;
    }
    slavePath.clear();
}

std::uint32_t ReadLineSpeed(int fd);  // line_speed.cpp

std::uint32_t PseudoTerminal::HostBaudRate() const
{
    if (master < 0) {
        return 0;
    }
    // This also covers rates without a constant, such as 250000; the table is consulted only when
    // it yields 0.
    const std::uint32_t speed = ReadLineSpeed(master);
    if (speed != 0) {
        return speed;
    }
    termios settings{};
    return tcgetattr(master, &settings) == 0 ? SpeedToBaud(cfgetospeed(&settings)) : 0;
}

bool PseudoTerminal::IsHeldExclusively() const
{
    int held = 0;
    return keeper >= 0 && ::ioctl(keeper, TIOCGEXCL, &held) == 0 && held != 0;
}

bool PseudoTerminal::SetExclusive(bool exclusive)
{
    // While the mode is set, further opens of the slave fail with EBUSY except for privileged
    // processes; keeper is already open, so it can still lift the mode.
    return keeper >= 0 && ::ioctl(keeper, exclusive ? TIOCEXCL : TIOCNXCL) == 0;
}

bool PseudoTerminal::WriteAll(const void* data, std::size_t length)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (length > 0) {
        const ssize_t written = ::write(master, bytes, length);
        if (written > 0) {
            bytes += written;
            length -= static_cast<std::size_t>(written);
        } else if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
            // The buffer is full or a signal interrupted the write: wait up to 10 ms for room,
            // then go on from the first unsent byte.
            pollfd entry{master, POLLOUT, 0};
            ::poll(&entry, 1, 10);
        } else {
            return false;
        }
    }
    return true;
}

std::size_t PseudoTerminal::Read(void* buffer, std::size_t length, int timeoutMs)
{
    if (master < 0 || length == 0) {
        return 0;
    }
    pollfd entry{master, POLLIN, 0};
    if (::poll(&entry, 1, timeoutMs) <= 0 || (entry.revents & POLLIN) == 0) {
        return 0;
    }
    const ssize_t count = ::read(master, buffer, length);
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

std::size_t PseudoTerminal::ReadExactly(void* buffer, std::size_t length, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    // One deadline covers all the reads, so trickling bytes cannot stretch the wait: with 100 ms
    // allowed and 30 spent, the next read waits at most 70.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t total = 0;
    while (total < length) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Zero passes, so a timeout of 0 still collects bytes that are already waiting.
        if (left < 0) {
            break;
        }
        total += Read(bytes + total, length - total, static_cast<int>(left));
    }
    return total;
}

void PseudoTerminal::Drain()
{
    unsigned char scratch[512];
    while (Read(scratch, sizeof scratch, 0) > 0) {
    }
}

}  // namespace corvane
