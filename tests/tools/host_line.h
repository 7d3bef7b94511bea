// The host's end of a simulated reader's line for tests: the pty's slave
// opened raw with termios, at a chosen speed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::testing {

using Bytes = std::vector<std::uint8_t>;

// Holds the line through one descriptor that the object owns: -1 while closed, and closed by the
// destructor. Open has to succeed before bytes can move; SetSpeed can then change the speed
// without reopening the line.
class HostLine {
public:
    HostLine() = default;
    ~HostLine() { Close(); }
    // A copy would share the descriptor, and whichever object went first would close it under the
    // other.
    HostLine(const HostLine&) = delete;
    HostLine& operator=(const HostLine&) = delete;

    bool Open(const std::string& path, std::uint32_t baud)
    {
        Close();
        // O_NONBLOCK leaves the waiting to poll in Read; O_NOCTTY keeps the pty from becoming the
        // process's controlling terminal.
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        return fd >= 0 && SetSpeed(baud);
    }
    void Close()
    {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    bool SetSpeed(std::uint32_t baud)
    {
        termios settings{};
        if (tcgetattr(fd, &settings) != 0) {
            return false;
        }
        // Raw mode turns off echo, line buffering and CR/LF translation, any of which would alter
        // binary frames.
        cfmakeraw(&settings);
        const speed_t speed = SpeedConstant(baud);
        cfsetispeed(&settings, speed);
        cfsetospeed(&settings, speed);
        return tcsetattr(fd, TCSANOW, &settings) == 0;
    }
    // A partial write counts as failure, and the remainder is not sent.
    bool Write(const Bytes& bytes) { return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()); }
    // Reads until `count` bytes arrived or the time-out (for the whole read) ends.
    Bytes Read(std::size_t count, int timeoutMs)
    {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        Bytes bytes;
        while (bytes.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                break;
            }
            pollfd entry{fd, POLLIN, 0};
            // A time-out or an interrupted wait goes back to the deadline check, which alone ends
            // the loop on time.
            if (::poll(&entry, 1, static_cast<int>(left)) <= 0) {
                continue;
            }
            std::uint8_t buffer[512];
            // Bytes beyond `count` stay queued for the next call: with 20 of 26 read, at most 6
            // more are asked for.
            const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, count - bytes.size()));
            if (got > 0) {
                bytes.insert(bytes.end(), buffer, buffer + got);
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                break;
            }
        }
        return bytes;
    }
    // Everything that arrives within the time.
    Bytes ReadFor(int milliseconds) { return Read(1 << 20, milliseconds); }
    // Discards only input that has arrived but was not read; output is left alone.
    void Drain() { tcflush(fd, TCIFLUSH); }

private:
    static speed_t SpeedConstant(std::uint32_t baud)
    {
        switch (baud) {
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 115200: return B115200;
        case 230400: return B230400;
        default: return B57600;
        }
    }

    int fd = -1;
};

}  // namespace corvane::testing
