// A simulated card reader on the master side of a pseudo-terminal: the host
// opens SlavePath() as its serial port. The reader runs on a thread of its
// own between Start() and Stop(); the other methods may be called from any
// thread at any time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "tools/pty/pseudo_terminal.h"
#include "tools/sim/reader_application.h"
#include "tools/sim/reader_simulator_options.h"

namespace corvane {

class ReaderSimulator {
public:
    explicit ReaderSimulator(const ReaderSimulatorOptions& options = {});
    ~ReaderSimulator();
    ReaderSimulator(const ReaderSimulator&) = delete;
    ReaderSimulator& operator=(const ReaderSimulator&) = delete;

    // Opens the pseudo-terminal and starts the reader. False with errno set
    // when the pseudo-terminal cannot be opened.
    bool Start();
    void Stop();
    // False before Start, after Stop, and after the reader has dropped the line.
    bool IsRunning() const { return running; }
    // The device the host opens; fixed between Start and Stop.
    const std::string& SlavePath() const { return slavePath; }

    // Queues a card read, sent in the mode current when its turn comes (and
    // dropped when the host's speed is not the reader's then).
    void QueueCardRead(std::uint8_t facilityCode, std::uint16_t tagId);
    // Queues count bytes the host ignores (never 0x10, '0' or '1').
    void QueueNoise(std::size_t count);
    // True once every queued card read and noise run has been sent or dropped.
    bool WaitUntilQueueEmpty(int timeoutMs) const;
    // The number of queued items dropped because the speeds differed.
    std::size_t DroppedCount() const;

    ReaderConfiguration Configuration() const;  // baudRate is the reader's own line speed
    std::uint8_t SerialMode() const;
    void SetSerialMode(std::uint8_t mode);
    std::uint32_t LineSpeed() const;
    std::uint32_t FirmwareCrc() const;
    CurrentConfigurationMessage CurrentConfiguration() const;

    // Every byte read from the host, heard or not.
    ByteVector ReceivedBytes() const;
    void ClearReceivedBytes();

private:
    struct QueuedItem {
        bool card = false;
        std::uint8_t facilityCode = 0;
        std::uint16_t tagId = 0;
        std::size_t noiseCount = 0;
    };

    void Run();
    void Receive(const std::uint8_t* bytes, std::size_t count, std::uint32_t speedBefore,
                 std::uint32_t speedAfter, ByteVector& output);
    void TakeQueued(std::uint32_t hostSpeed, ByteVector& output);
    bool Send(const ByteVector& bytes, std::uint32_t lineSpeed, unsigned bitsPerByte);

    ReaderSimulatorOptions options;
    PseudoTerminal pty;
    std::string slavePath;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> running{false};

    mutable std::mutex mutex;  // guards everything below
    ReaderApplication application;
    std::deque<QueuedItem> queue;
    bool sending = false;      // items taken from the queue are still being written
    std::size_t dropped = 0;
    ByteVector received;
    std::mt19937 random;
};

}  // namespace corvane
