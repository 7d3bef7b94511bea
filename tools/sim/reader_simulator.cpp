#include "tools/sim/reader_simulator.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <chrono>

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollMs = 5;               // how long the reader waits for bytes before looking at its queue
constexpr unsigned kApplicationBits = 10;  // 8N1: start, 8 data, stop
constexpr unsigned kBootloaderBits = 11;   // 8E1: start, 8 data, parity, stop
// The speeds the bootloader can learn from a start byte; it does not hear one
// sent at any other.
constexpr std::uint32_t kBootloaderSpeeds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr int kHeardGraceMs = 50;        // how long after a speed switch bytes still count as sent at the old speed
constexpr int kVanishDelayMs = 250;      // from the last reply to the dropped line
constexpr std::size_t kStreamChunk = 4096; // noise bytes per round when streaming without pause

}  // namespace

ReaderSimulator::ReaderSimulator(const ReaderSimulatorOptions& options)
    : options(options), application(options.identity, options.configuration, options.application),
      random(options.randomSeed)
{
    if (const Stm32Device* device = FindDevice(options.bootloader.chipId)) {
        bootloader.emplace(*device, options.bootloader);
        for (const FlashPreload& preload : options.bootloader.preload) {
            if (!bootloader->Memory().Preload(preload.address, preload.bytes.data(), preload.bytes.size())) {
                bootloader.reset();
                break;
            }
        }
    }
}

ReaderSimulator::~ReaderSimulator() { Stop(); }

bool ReaderSimulator::Start()
{
    Stop();
    if (!bootloader) {
        errno = EINVAL;
        return false;
    }
    if (!pty.Open()) {
        return false;
    }
    slavePath = pty.SlavePath();
    if (options.startInBootloader) {
        std::lock_guard<std::mutex> lock(mutex);
        inBootloader = true;
        bootloader->Restart();
    }
    vanishing = false;
    pending.clear();
    anyPending = false;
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
    return CurrentLineSpeed();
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

bool ReaderSimulator::InBootloader() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return inBootloader;
}

bool ReaderSimulator::IsReadoutProtected() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return bootloader && bootloader->IsReadoutProtected();
}

ByteVector ReaderSimulator::ReadMemory(std::uint32_t address, std::size_t length) const
{
    std::lock_guard<std::mutex> lock(mutex);
    ByteVector bytes;
    if (bootloader) {
        bootloader->Memory().Read(address, length, bytes);
    }
    return bytes;
}

std::vector<std::uint32_t> ReaderSimulator::WrittenBlocks() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return bootloader ? bootloader->WrittenBlocks() : std::vector<std::uint32_t>();
}

bool ReaderSimulator::HostHoldsLine() const
{
    return HostAtReaderSpeed() && pty.IsHeldExclusively();
}

bool ReaderSimulator::HostAtReaderSpeed() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return running && !inBootloader && pty.HostBaudRate() == application.LineSpeed();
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

// The host's speed is sampled on every round of the loop. A byte counts as
// heard when the host has been at the reader's speed within the last
// moments: the host switches its speed right after writing a Set
// Configuration, and the pty may deliver the bytes after the switch can
// already be seen. Replies and card reads go out only while the host's
// speed matches at the moment of sending.
void ReaderSimulator::Run()
{
    std::uint8_t buffer[512];
    bool sent = false; // with streamed noise, a round that sent waits for nothing
    while (!stopping) {
        NoteHostSpeed();
        pollfd entry{pty.MasterFd(), POLLIN, 0};
        std::size_t count = 0;
        const int waitMs = options.application.streamNoise && sent ? 0 : kPollMs;
        if (::poll(&entry, 1, waitMs) > 0 && (entry.revents & POLLIN) != 0) {
            const ssize_t got = ::read(pty.MasterFd(), buffer, sizeof buffer);
            count = got > 0 ? static_cast<std::size_t>(got) : 0;
        }
        TakeLineTime(count);
        NoteHostSpeed();

        std::vector<Outgoing> output;
        bool vanish = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            Receive(buffer, count, output);
            TakeQueued(pty.HostBaudRate(), output);
            StreamNoise(output);
            vanish = vanishing;
        }
        sent = !output.empty() && std::any_of(output.begin(), output.end(),
                                                [](const Outgoing& outgoing) { return !outgoing.bytes.empty(); });
        Schedule(output);
        {
            std::lock_guard<std::mutex> lock(mutex);
            sending = false;
        }
        if (vanish) {
            Vanish();
            return;
        }
    }
}

void ReaderSimulator::NoteHostSpeed() { hostSpeedSeen[pty.HostBaudRate()] = Clock::now(); }

bool ReaderSimulator::HostSpeedSeenRecently(std::uint32_t speed) const
{
    const auto seen = hostSpeedSeen.find(speed);
    return seen != hostSpeedSeen.end() && Clock::now() - seen->second <= std::chrono::milliseconds(kHeardGraceMs);
}

bool ReaderSimulator::IsBootloaderSpeed(std::uint32_t speed)
{
    return std::find(std::begin(kBootloaderSpeeds), std::end(kBootloaderSpeeds), speed) != std::end(kBootloaderSpeeds);
}

std::uint32_t ReaderSimulator::CurrentLineSpeed() const
{
    if (!inBootloader) {
        return application.LineSpeed();
    }
    return bootloader->IsSynchronised() ? bootloaderSpeed : 0;
}

// A bootloader waiting for its start byte measures the speed of whatever
// arrives; one that has learned its speed hears only that.
std::uint32_t ReaderSimulator::ListeningSpeed()
{
    if (inBootloader && !bootloader->IsSynchronised()) {
        const std::uint32_t host = pty.HostBaudRate();
        return IsBootloaderSpeed(host) ? host : 0;
    }
    return CurrentLineSpeed();
}

unsigned ReaderSimulator::CurrentBitsPerByte() const { return inBootloader ? kBootloaderBits : kApplicationBits; }

// Replies are grouped by the line settings current when each byte arrived,
// so the bootloader's answer to Go still goes out at its own speed.
void ReaderSimulator::Receive(const std::uint8_t* bytes, std::size_t count, std::vector<Outgoing>& output)
{
    received.insert(received.end(), bytes, bytes + count);
    for (std::size_t i = 0; i < count && !vanishing; ++i) {
        const bool learning = inBootloader && !bootloader->IsSynchronised();
        const std::uint32_t speed = ListeningSpeed();
        if (speed == 0 || (!learning && !HostSpeedSeenRecently(speed))) {
            continue;
        }
        if (learning) {
            bootloaderSpeed = speed; // kept once the start byte synchronises it
        }
        if (output.empty() || output.back().lineSpeed != speed || output.back().bitsPerByte != CurrentBitsPerByte()) {
            output.push_back(Outgoing{{}, speed, CurrentBitsPerByte()});
        }
        if (inBootloader) {
            ByteVector reply;
            ReceiveInBootloader(bytes[i], reply);
            if (!reply.empty() && NextReplyLate()) {
                output.push_back(Outgoing{reply, speed, CurrentBitsPerByte(), options.bootloader.faults.lateReplyMs});
                output.push_back(Outgoing{{}, speed, CurrentBitsPerByte()});
            } else {
                output.back().bytes.insert(output.back().bytes.end(), reply.begin(), reply.end());
            }
        } else if (application.Receive(bytes[i], output.back().bytes)) {
            inBootloader = true;
            bootloader->Restart();
        }
    }
}

// Go starts the application again at its own speed; once new firmware has
// been written it reports that firmware's CRC.
void ReaderSimulator::ReceiveInBootloader(std::uint8_t byte, ByteVector& output)
{
    switch (bootloader->Receive(byte, output)) {
    case Stm32Bootloader::Event::Go:
        inBootloader = false;
        application.Restart();
        if (const std::optional<std::uint32_t> crc = bootloader->Memory().WrittenFlashCrc()) {
            application.SetFirmwareCrc(*crc);
        }
        break;
    case Stm32Bootloader::Event::Vanish:
        vanishing = true;
        break;
    case Stm32Bootloader::Event::None:
        break;
    }
}

bool ReaderSimulator::NextReplyLate()
{
    const BootloaderFaults& faults = options.bootloader.faults;
    ++bootloaderReplies;
    const std::uint32_t share = std::max<std::uint32_t>(faults.lateShare, 1);
    if (faults.lateReplyMs == 0 || (faults.lateCount != 0 && lateReplies >= faults.lateCount)) {
        return false;
    }
    // Without a first one, a random share (from the simulator's seed): a
    // fixed period would fall in step with a client's retries and hit the
    // same reply of every attempt.
    const bool late = faults.lateFrom == 0
        ? random() % share == 0
        : bootloaderReplies >= faults.lateFrom && (bootloaderReplies - faults.lateFrom) % share == 0;
    if (!late) {
        return false;
    }
    ++lateReplies;
    return true;
}

// Output goes out in order: nothing overtakes a reply held back.
void ReaderSimulator::Schedule(std::vector<Outgoing>& output)
{
    const auto now = Clock::now();
    for (Outgoing& outgoing : output) {
        if (outgoing.bytes.empty()) {
            continue;
        }
        auto due = now + std::chrono::milliseconds(outgoing.delayMs);
        if (!pending.empty()) {
            due = std::max(due, pending.back().due);
        }
        pending.push_back(Pending{std::move(outgoing), due});
    }
    SendDue();
}

void ReaderSimulator::SendDue()
{
    while (!pending.empty() && pending.front().due <= Clock::now() && !stopping) {
        const Outgoing& outgoing = pending.front().outgoing;
        if (pty.HostBaudRate() == outgoing.lineSpeed) {
            Send(outgoing);
        }
        pending.pop_front();
    }
    anyPending = !pending.empty();
}

bool ReaderSimulator::RepliesPending() const { return anyPending; }

// Takes the whole queue: built now in the current mode when the host
// listens at the reader's speed, dropped otherwise.
void ReaderSimulator::TakeQueued(std::uint32_t hostSpeed, std::vector<Outgoing>& output)
{
    // Card reads and noise come from the application only.
    const bool heard = !inBootloader && hostSpeed == application.LineSpeed();
    Outgoing outgoing{{}, application.LineSpeed(), kApplicationBits};
    while (!queue.empty()) {
        const QueuedItem item = queue.front();
        queue.pop_front();
        if (!heard) {
            ++dropped;
            continue;
        }
        ByteVector bytes
            = item.card ? application.CardRead(item.facilityCode, item.tagId) : NoiseBytes(item.noiseCount, random);
        sending = true;
        if (item.card && ++cardReadsSent == options.application.hangUpInCardRead) {
            bytes.resize(bytes.size() / 2);
            outgoing.bytes.insert(outgoing.bytes.end(), bytes.begin(), bytes.end());
            vanishing = true; // the rest of the queue goes with the line
            break;
        }
        outgoing.bytes.insert(outgoing.bytes.end(), bytes.begin(), bytes.end());
    }
    output.push_back(std::move(outgoing));
}

// As a fault, the application follows its replies with noise in every round,
// so the line never pauses.
void ReaderSimulator::StreamNoise(std::vector<Outgoing>& output)
{
    if (options.application.streamNoise && !inBootloader) {
        output.push_back(Outgoing{NoiseBytes(kStreamChunk, random), application.LineSpeed(), kApplicationBits});
    }
}

// The line goes dead a moment after the last reply, so the host can still
// pick that reply up (a hung-up pty discards what its slave has not read).
void ReaderSimulator::Vanish()
{
    const auto until = Clock::now() + std::chrono::milliseconds(kVanishDelayMs);
    while (!stopping && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pty.Close();
    running = false;
}

// With pacing, bytes from the host reach the reader no faster than the line
// carries them: a pty hands over a whole write at once.
void ReaderSimulator::TakeLineTime(std::size_t count)
{
    const std::uint32_t speed = options.pace && count != 0 ? ListeningSpeed() : 0;
    if (speed == 0) {
        return;
    }
    const double byteMicroseconds = 1e6 * CurrentBitsPerByte() / speed;
    receiveLineFree = std::max(receiveLineFree, Clock::now()) +
                      std::chrono::microseconds(static_cast<long long>(count * byteMicroseconds));
    std::this_thread::sleep_until(receiveLineFree);
}

// Writes all bytes; with pacing each byte takes its time on the line.
bool ReaderSimulator::Send(const Outgoing& outgoing)
{
    const ByteVector& bytes = outgoing.bytes;
    const double byteMicroseconds = outgoing.lineSpeed != 0 ? 1e6 * outgoing.bitsPerByte / outgoing.lineSpeed : 0.0;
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
