// A simulated card reader on the master side of a pseudo-terminal: the host
// opens SlavePath() as its serial port. The reader runs on a thread of its
// own between Start() and Stop(); the other methods may be called from any
// thread at any time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tools/pty/pseudo_terminal.h"
#include "tools/sim/reader_application.h"
#include "tools/sim/reader_simulator_options.h"
#include "tools/sim/stm32_bootloader.h"

namespace corvane {

class ReaderSimulator {
public:
    explicit ReaderSimulator(const ReaderSimulatorOptions& options = {});
    ~ReaderSimulator();
    ReaderSimulator(const ReaderSimulator&) = delete;
    ReaderSimulator& operator=(const ReaderSimulator&) = delete;

    // Opens the pseudo-terminal and starts the reader. False with errno set
    // when the pseudo-terminal cannot be opened, or with EINVAL when the
    // bootloader's chip is not in the device table or a preload does not
    // lie in its flash.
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
    // The speed the reader listens and talks at now: its application's, or
    // while its bootloader runs the speed that learned from the start byte
    // (any of 1200 to 115200 baud), 0 while it waits for one.
    std::uint32_t LineSpeed() const;
    // What the application reports: as configured until new firmware has
    // been written and started.
    std::uint32_t FirmwareCrc() const;
    CurrentConfigurationMessage CurrentConfiguration() const;

    // The bootloader side: whether it runs, and a copy of its memory (empty
    // when the range is not readable).
    bool InBootloader() const;
    bool IsReadoutProtected() const;
    ByteVector ReadMemory(std::uint32_t address, std::size_t length) const;
    // The address of every block the bootloader's Write Memory has taken, in order.
    std::vector<std::uint32_t> WrittenBlocks() const;

    // Whether a host holds the line (its exclusive-use flag is set) at the
    // reader's own speed: a tool that only listens has opened its port.
    bool HostHoldsLine() const;
    // Whether the host's side of the line runs at the reader's own speed.
    bool HostAtReaderSpeed() const;
    // Whether replies held back late are still waiting to go out.
    bool RepliesPending() const;

    // Every byte read from the host, heard or not.
    ByteVector ReceivedBytes() const;
    void ClearReceivedBytes();

private:
    // Bytes to send and the line settings they belong to.
    struct Outgoing {
        ByteVector bytes;
        std::uint32_t lineSpeed = 0;
        unsigned bitsPerByte = 10;
        std::uint32_t delayMs = 0; // a late reply (a fault)
    };

    // Output waiting for its time, in order.
    struct Pending {
        Outgoing outgoing;
        std::chrono::steady_clock::time_point due;
    };

    struct QueuedItem {
        bool card = false;
        std::uint8_t facilityCode = 0;
        std::uint16_t tagId = 0;
        std::size_t noiseCount = 0;
    };

    void Run();
    void NoteHostSpeed();
    bool HostSpeedSeenRecently(std::uint32_t speed) const;
    std::uint32_t CurrentLineSpeed() const;
    std::uint32_t ListeningSpeed();
    static bool IsBootloaderSpeed(std::uint32_t speed);
    unsigned CurrentBitsPerByte() const;
    void Receive(const std::uint8_t* bytes, std::size_t count, std::vector<Outgoing>& output);
    void ReceiveInBootloader(std::uint8_t byte, ByteVector& output);
    // Whether the bootloader's next reply is one the fault holds back.
    bool NextReplyLate();
    // Queues output behind what waits already; sends what is due.
    void Schedule(std::vector<Outgoing>& output);
    void SendDue();
    void TakeQueued(std::uint32_t hostSpeed, std::vector<Outgoing>& output);
    void StreamNoise(std::vector<Outgoing>& output);
    void TakeLineTime(std::size_t count);
    bool Send(const Outgoing& outgoing);
    void Vanish();

    ReaderSimulatorOptions options;
    PseudoTerminal pty;
    std::string slavePath;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> running{false};
    // When the reader's thread last saw the host at each speed.
    std::map<std::uint32_t, std::chrono::steady_clock::time_point> hostSpeedSeen;
    // With pacing: when the last byte from the host has fully crossed the line.
    std::chrono::steady_clock::time_point receiveLineFree{};

    mutable std::mutex mutex;  // guards everything below
    ReaderApplication application;
    std::optional<Stm32Bootloader> bootloader;  // none for a chip not in the table
    bool inBootloader = false;
    std::uint32_t bootloaderSpeed = 0; // learned from the last start byte
    bool vanishing = false;    // the line is dropped once the current reply is out
    std::deque<QueuedItem> queue;
    bool sending = false;      // items taken from the queue are still being written
    std::size_t dropped = 0;
    std::uint32_t cardReadsSent = 0;
    ByteVector received;
    std::mt19937 random;
    std::uint32_t bootloaderReplies = 0; // replies the bootloader has made
    std::uint32_t lateReplies = 0;       // of them held back
    std::deque<Pending> pending;         // reader thread only
    std::atomic<bool> anyPending{false};
};

}  // namespace corvane
