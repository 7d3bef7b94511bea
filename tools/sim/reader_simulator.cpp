#include "tools/sim/reader_simulator.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollMs = 5;               // how long the reader waits for bytes before looking at its queue
constexpr unsigned kApplicationBits = 10;  // 8N1: start, 8 data, stop

}  // namespace

ReaderSimulator::ReaderSimulator(const ReaderSimulatorOptions& options)
    : options(options),
      application(options.identity, options.configuration),
      random(options.randomSeed)
{
}

ReaderSimulator::~ReaderSimulator() { Stop(); }

bool ReaderSimulator::Start()
{
    Stop();
    if (!pty.Open()) {
        return false;
    }
    slavePath = pty.SlavePath();
    stopping = false;
    running = true;
    thread = std::thread([this] { Run(); });
    return true;
}

void ReaderSimulator::Stop()
{
    stopping = true;
    if (thread.joinable()) {
        thread.join();
    }
    running = false;
    pty.Close();
}

void ReaderSimulator::QueueCardRead(std::uint8_t facilityCode, std::uint16_t tagId)
{
    std::lock_guard<std::mutex> lock(mutex);
    queue.push_back(QueuedItem{true, facilityCode, tagId, 0});
}

void ReaderSimulator::QueueNoise(std::size_t count)
{
    std::lock_guard<std::mutex> lock(mutex);
    queue.push_back(QueuedItem{false, 0, 0, count});
}

bool ReaderSimulator::WaitUntilQueueEmpty(int timeoutMs) const
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (queue.empty() && !sending) {
                return true;
            }
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::size_t ReaderSimulator::DroppedCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return dropped;
}

ReaderConfiguration ReaderSimulator::Configuration() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return application.Configuration();
}

std::uint8_t ReaderSimulator::SerialMode() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return application.Configuration().serialMode;
}

void ReaderSimulator::SetSerialMode(std::uint8_t mode)
{
    std::lock_guard<std::mutex> lock(mutex);
    application.SetSerialMode(mode);
}

std::uint32_t ReaderSimulator::LineSpeed() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return application.LineSpeed();
}

std::uint32_t ReaderSimulator::FirmwareCrc() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return application.Identity().firmwareCrc;
}

CurrentConfigurationMessage ReaderSimulator::CurrentConfiguration() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return application.CurrentConfiguration();
}

ByteVector ReaderSimulator::ReceivedBytes() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return received;
}

void ReaderSimulator::ClearReceivedBytes()
{
    std::lock_guard<std::mutex> lock(mutex);
    received.clear();
}

// The host's speed is sampled before waiting for bytes and after reading
// them: a byte counts as heard when either sample matches the reader's
// speed, since the host may switch its speed right after writing (Set
// Configuration) or right before (re-opening at a new rate). Replies go out
// only while the host's speed matches at the moment of sending.
void ReaderSimulator::Run()
{
    std::uint8_t buffer[512];
    while (!stopping) {
        const std::uint32_t speedBefore = pty.HostBaudRate();
        pollfd entry{pty.MasterFd(), POLLIN, 0};
        std::size_t count = 0;
        if (::poll(&entry, 1, kPollMs) > 0 && (entry.revents & POLLIN) != 0) {
            const ssize_t got = ::read(pty.MasterFd(), buffer, sizeof buffer);
            count = got > 0 ? static_cast<std::size_t>(got) : 0;
        }
        const std::uint32_t speedAfter = pty.HostBaudRate();

        ByteVector reply;
        ByteVector queued;
        std::uint32_t lineSpeed = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            Receive(buffer, count, speedBefore, speedAfter, reply);
            TakeQueued(speedAfter, queued);
            lineSpeed = application.LineSpeed();
        }
        if (!reply.empty() && pty.HostBaudRate() == lineSpeed) {
            Send(reply, lineSpeed, kApplicationBits);
        }
        if (!queued.empty()) {
            Send(queued, lineSpeed, kApplicationBits);
        }
        std::lock_guard<std::mutex> lock(mutex);
        sending = false;
    }
}

void ReaderSimulator::Receive(const std::uint8_t* bytes, std::size_t count, std::uint32_t speedBefore,
                              std::uint32_t speedAfter, ByteVector& output)
{
    received.insert(received.end(), bytes, bytes + count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t speed = application.LineSpeed();
        if (speedBefore == speed || speedAfter == speed) {
            application.Receive(bytes[i], output);
        }
    }
}

// Takes the whole queue: built now in the current mode when the host
// listens at the reader's speed, dropped otherwise.
void ReaderSimulator::TakeQueued(std::uint32_t hostSpeed, ByteVector& output)
{
    const bool heard = hostSpeed == application.LineSpeed();
    while (!queue.empty()) {
        const QueuedItem item = queue.front();
        queue.pop_front();
        if (!heard) {
            ++dropped;
            continue;
        }
        const ByteVector bytes =
            item.card ? application.CardRead(item.facilityCode, item.tagId) : NoiseBytes(item.noiseCount, random);
        output.insert(output.end(), bytes.begin(), bytes.end());
        sending = true;
    }
}

// Writes all bytes; with pacing each byte takes its time on the line.
bool ReaderSimulator::Send(const ByteVector& bytes, std::uint32_t lineSpeed, unsigned bitsPerByte)
{
    const double byteMicroseconds = lineSpeed != 0 ? 1e6 * bitsPerByte / lineSpeed : 0.0;
    const auto start = Clock::now();
    std::size_t written = 0;
    while (written < bytes.size() && !stopping) {
        std::size_t due = bytes.size();
        if (options.pace) {
            const double elapsed = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            due = std::min(bytes.size(), static_cast<std::size_t>(elapsed / byteMicroseconds) + 1);
        }
        if (due <= written) {
            std::this_thread::sleep_until(
                start + std::chrono::microseconds(static_cast<long long>(written * byteMicroseconds)));
            continue;
        }
        const ssize_t result = ::write(pty.MasterFd(), bytes.data() + written, due - written);
        if (result > 0) {
            written += static_cast<std::size_t>(result);
        } else if (result < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd entry{pty.MasterFd(), POLLOUT, 0};
            ::poll(&entry, 1, 10);
        } else {
            return false;
        }
    }
    return written == bytes.size();
}

}  // namespace corvane
