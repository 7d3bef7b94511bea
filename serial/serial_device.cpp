#include "serial/serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "serial/custom_line_speed.h"
#include "serial/terminal_device.h"
#include "support/debug_trace.h"
#include "support/error_text.h"

namespace corvane {

namespace {

struct SpeedEntry {
    std::uint32_t baudRate;
    speed_t speed;
};

constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

constexpr tcflag_t kCharacterSizes[] = {CS5, CS6, CS7, CS8};  // 5 to 8 data bits

// The parity bits of c_cflag for each parity code (None, Odd, Even, Mark, Space).
constexpr tcflag_t kParityFlags[] = {0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD, PARENB | CMSPAR};

constexpr int kPollSliceMs = 1;           // one read attempt waits no longer
constexpr int kWritePollMs = 10;          // wait for room in the output queue
constexpr std::uint64_t kWriteStallBaseMs = 5000;
constexpr std::uint64_t kOutputQueueBytes = 4096;
constexpr std::uint64_t kBitsPerCharacter = 10;
constexpr std::uint64_t kDrainSlackMs = 50;    // beyond the queue's own line time
constexpr std::uint64_t kDrainLimitMs = 2000;  // a stalled line does not hold a close longer
constexpr int kDrainPollMs = 2;
constexpr std::uint64_t kAdapterBufferBytes = 128;  // a UART's FIFO, a USB adapter's transmit buffer

constexpr std::uint32_t kHighestBaudRate = 4000000;

// The stop-bit codes termios can express (1, one and a half, it cannot).
constexpr std::int32_t kOneStopBitCode = 0;
constexpr std::int32_t kTwoStopBitsCode = 2;

bool IsHangUpError(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

}  // namespace

bool BaudRateToSpeed(std::uint32_t baudRate, speed_t& speed)
{
    for (const SpeedEntry& entry : kSpeeds) {
        if (entry.baudRate == baudRate) {
            speed = entry.speed;
            return true;
        }
    }
    return false;
}

bool MakeLineSettings(const termios& current, std::uint32_t baudRate, std::int32_t dataBits, std::int32_t stopBits,
                      std::int32_t parity, bool flowControl, termios& line)
{
    speed_t speed = B38400;  // stands in for a speed without a constant, set afterwards
    if (baudRate == 0 || baudRate > kHighestBaudRate || dataBits < 5 || dataBits > 8 ||
        (stopBits != kOneStopBitCode && stopBits != kTwoStopBitsCode) || parity < 0 || parity > 4) {
        return false;
    }
    line = current;
    line.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | IMAXBEL |
                      INPCK | IGNPAR);
    if (parity != 0) {
        line.c_iflag |= INPCK;  // parity checking along with parity generation
    }
    line.c_oflag &= ~OPOST;
    line.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    line.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    if (!flowControl) {
        line.c_cflag &= ~CRTSCTS;
    }
    line.c_cflag |= kCharacterSizes[dataBits - 5] | kParityFlags[parity] | CLOCAL | CREAD;
    if (stopBits == kTwoStopBitsCode) {
        line.c_cflag |= CSTOPB;
    }
    // With O_NONBLOCK an empty read then fails with EAGAIN, so a read that
    // returns 0 means the line has hung up.
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    BaudRateToSpeed(baudRate, speed);
    ::cfsetispeed(&line, speed);
    ::cfsetospeed(&line, speed);
    return true;
}

std::string DeviceErrorText(int error)
{
    std::string text = ErrorNumberText(error);
    if (error == EACCES) {
        text += " (is the user in the 'dialout' group?)";
    } else if (error == ENOTTY) {
        text += " (not a terminal, so not a serial port)";
    }
    return text;
}

SerialDevice::~SerialDevice() { Close(); }

bool SerialDevice::Open(const std::string& path, int& error)
{
    Close();
    // Only a terminal is ever configured or written to; anything else is
    // refused before it is opened, or right after for a character device
    // the node alone cannot tell apart.
    struct stat node {};
    if (::stat(path.c_str(), &node) != 0) {
        error = errno;
        return false;
    }
    if (!IsTerminalNode(node)) {
        error = ENOTTY;
        return false;
    }
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || opened.st_rdev != node.st_rdev || ::isatty(fd) != 1) {
        error = ENOTTY;
        Close();
        return false;
    }
    pseudoTerminal = IsPseudoTerminalNode(opened);
    // The flock is what keeps a second opener out when running as root,
    // which TIOCEXCL does not stop.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? EBUSY : errno;
        Close();
        return false;
    }
    // Another program's TIOCEXCL keeps everyone else out, root included:
    // the kernel lets root past it, so look at the flag before using the
    // port, and set it only on a port nobody holds so that Close clears
    // only a flag this opener set.
    int heldExclusively = 0; // a kernel without TIOCGEXCL (before 3.8) cannot tell: taken as free
    if (::ioctl(fd, TIOCGEXCL, &heldExclusively) == 0 && heldExclusively != 0) {
        error = EBUSY;
        Close();
        return false;
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        error = errno;
        Close();
        return false;
    }
    exclusive = true;
    original.Save(fd);
    LowerModemLines();
    return true;
}

void SerialDevice::Close()
{
    if (fd >= 0) {
        if (settingsChanged) {
            LetOutputDrain();  // what was written goes out with the settings it was written with
            original.Restore(fd);
        }
        if (exclusive) {
            // The exclusive flag belongs to the tty, not to this descriptor:
            // clear it so the next open of a tty still held by someone else
            // (such as a pty's own keeper) is not refused.
            ::ioctl(fd, TIOCNXCL);
        }
        ::close(fd);
    }
    fd = -1;
    exclusive = false;
    pseudoTerminal = false;
    original.Forget();
    settingsChanged = false;
    lineRate = 0;
    lastWriteMs = 0;
    lastWriteLength = 0;
    receivedBegin = receivedEnd = 0;
}

std::uint64_t SerialDevice::LineTimeMs(std::uint64_t characters) const
{
    const std::uint64_t rate = lineRate != 0 ? lineRate : 1;
    return characters * kBitsPerCharacter * 1000 / rate + 1;
}

void SerialDevice::LetOutputDrain()
{
    if (lastWriteLength == 0) {
        return;  // nothing written since the open
    }
    const std::uint64_t start = ElapsedMilliseconds();
    int queued = 0;
    if (::ioctl(fd, TIOCOUTQ, &queued) != 0) {
        return;  // gone
    }
    const std::uint64_t queueTime = LineTimeMs(static_cast<std::uint64_t>(std::max(queued, 0)));
    const std::uint64_t queueLimit = std::min(kDrainLimitMs, queueTime + kDrainSlackMs);
    while (queued > 0 && ElapsedMilliseconds() - start < queueLimit) {
        ::poll(nullptr, 0, kDrainPollMs);
        if (::ioctl(fd, TIOCOUTQ, &queued) != 0) {
            return;
        }
    }
    if (pseudoTerminal) {
        return;  // the far end has every byte already
    }
    // The driver's queue is empty; the adapter's own buffer may still hold
    // the last bytes. They have left it once that buffer's line time has
    // passed since they were written.
    const std::uint64_t gone = lastWriteMs + LineTimeMs(lastWriteLength + kAdapterBufferBytes);
    const std::uint64_t now = ElapsedMilliseconds();
    if (now < gone) {
        ::poll(nullptr, 0, static_cast<int>(std::min(gone - now, kDrainLimitMs)));
    }
}

std::size_t SerialDevice::DiscardInput()
{
    if (fd < 0) {
        return 0;
    }
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) != 0 || waiting < 0) {
        waiting = 0;
    }
    const std::size_t count = receivedEnd - receivedBegin + static_cast<std::size_t>(waiting);
    ::tcflush(fd, TCIFLUSH);
    receivedBegin = receivedEnd = 0;
    return count;
}

bool SerialDevice::ReadSettings(int& error)
{
    if (::tcgetattr(fd, &settings) != 0) {
        error = errno;
        return false;
    }
    return true;
}

bool SerialDevice::ApplySettings(std::uint32_t baudRate, std::int32_t dataBits, std::int32_t stopBits,
                                 std::int32_t parity, bool flowControl, int& error)
{
    termios line{};
    if (!MakeLineSettings(settings, baudRate, dataBits, stopBits, parity, flowControl, line)) {
        error = EINVAL;
        return false;
    }
    settingsChanged = true;  // from here on, also a partly applied change is undone at Close
    if (::tcsetattr(fd, TCSANOW, &line) != 0) {
        error = errno;
        return false;
    }
    speed_t speed = B0;
    if (!BaudRateToSpeed(baudRate, speed) && !SetCustomLineSpeed(fd, baudRate, error)) {
        return false;
    }
    if (!LineTook(line, baudRate, error)) {
        return false;
    }
    settings = line;
    lineRate = baudRate;
    LowerModemLines();  // leaving B0 may have raised them again
    return true;
}

// tcsetattr succeeds when the driver took any part of the change: read the
// line back and insist on all of it.
bool SerialDevice::LineTook(const termios& line, std::uint32_t baudRate, int& error)
{
    termios applied{};
    std::uint32_t rate = 0;
    if (::tcgetattr(fd, &applied) != 0) {
        error = errno;
        return false;
    }
    if (!ReadLineRate(fd, rate, error)) {
        return false;
    }
    tcflag_t compared = CSTOPB;
    if (!pseudoTerminal) {
        compared |= CSIZE | PARENB | PARODD | CMSPAR;
    }
    if ((applied.c_cflag & compared) != (line.c_cflag & compared) || rate != baudRate) {
        error = EINVAL;
        return false;
    }
    return true;
}

void SerialDevice::LowerModemLines()
{
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &lines);  // a pty has no modem lines: nothing to do then
}

ReadAttempt SerialDevice::Read(void* buffer, std::size_t length)
{
    if (fd < 0) {
        return {ReadOutcome::Failed, 0};
    }
    if (receivedBegin == receivedEnd) {
        ReadOutcome outcome = ReadOutcome::Nothing;
        if (!FillBuffer(outcome)) {
            return {outcome, 0};
        }
    }
    const std::size_t count = std::min(length, receivedEnd - receivedBegin);
    std::memcpy(buffer, received + receivedBegin, count);
    receivedBegin += count;
    return {count > 0 ? ReadOutcome::Data : ReadOutcome::Nothing, count};
}

bool SerialDevice::FillBuffer(ReadOutcome& outcome)
{
    receivedBegin = receivedEnd = 0;
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, kPollSliceMs);
    if (ready <= 0) {
        outcome = ready == 0 || errno == EINTR ? ReadOutcome::Nothing : ReadOutcome::Failed;
        return false;
    }
    const bool hangUp = (entry.revents & (POLLHUP | POLLERR)) != 0;
    if ((entry.revents & POLLNVAL) != 0) {
        outcome = ReadOutcome::Failed;
        return false;
    }
    if ((entry.revents & POLLIN) == 0) {
        outcome = hangUp ? ReadOutcome::HungUp : ReadOutcome::Nothing;
        return false;
    }
    const ssize_t count = ::read(fd, received, sizeof received);
    if (count > 0) {
        receivedEnd = static_cast<std::size_t>(count);
        return true;
    }
    if (count == 0 || IsHangUpError(errno) || hangUp) {
        outcome = ReadOutcome::HungUp;
    } else {
        outcome = errno == EAGAIN || errno == EINTR ? ReadOutcome::Nothing : ReadOutcome::Failed;
    }
    return false;
}

std::uint64_t SerialDevice::WriteStallLimitMs() const
{
    // Long enough for a full output queue to drain at the line's rate.
    const std::uint64_t rate = lineRate != 0 ? lineRate : 1;
    return kWriteStallBaseMs + kOutputQueueBytes * kBitsPerCharacter * 1000 / rate;
}

bool SerialDevice::Write(const void* buffer, std::size_t length, int& error, bool& hungUp)
{
    hungUp = false;
    if (fd < 0) {
        error = EBADF;
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    const std::uint64_t stallLimit = WriteStallLimitMs();
    std::uint64_t lastProgress = ElapsedMilliseconds();
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written > 0) {
            bytes += written;
            length -= static_cast<std::size_t>(written);
            lastProgress = ElapsedMilliseconds();
            lastWriteMs = lastProgress;
            lastWriteLength = static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno != EAGAIN) {
            error = errno;
            hungUp = IsHangUpError(error);
            return false;
        }
        // The output queue is full: wait for room, but not for ever when
        // the far side has stopped taking bytes.
        if (ElapsedMilliseconds() - lastProgress > stallLimit) {
            error = ETIMEDOUT;
            return false;
        }
        pollfd entry{fd, POLLOUT, 0};
        ::poll(&entry, 1, kWritePollMs);
    }
    return true;
}

}  // namespace corvane
