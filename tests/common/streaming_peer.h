// The far end of a line that never pauses: fills a pseudo-terminal's master
// with one byte value as fast as the host takes it, until stopped or until
// its own time is up, and keeps what the host sends meanwhile.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/pty/pseudo_terminal.h"

namespace corvane::testing {

class StreamingPeer {
public:
    StreamingPeer(PseudoTerminal& pty, std::uint8_t filler, std::chrono::milliseconds limit)
        : pty(pty), chunk(4096, filler), limit(limit)
    {
    }
    ~StreamingPeer() { Stop(); }
    StreamingPeer(const StreamingPeer&) = delete;
    StreamingPeer& operator=(const StreamingPeer&) = delete;

    // Returns once the host's side has bytes waiting.
    void Start()
    {
        streaming = true;
        thread = std::thread([this] { Run(); });
        while (streaming && sent.load() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void Stop()
    {
        stopping = true;
        if (thread.joinable()) {
            thread.join();
        }
    }
    // True while it streams: neither stopped nor out of time.
    bool Streaming() const { return streaming; }
    std::size_t Sent() const { return sent; }
    std::vector<std::uint8_t> Heard() const
    {
        std::lock_guard<std::mutex> guard(mutex);
        return heard;
    }

private:
    void Run()
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!stopping && std::chrono::steady_clock::now() < end) {
            const ssize_t written = ::write(pty.MasterFd(), chunk.data(), chunk.size());
            if (written > 0) {
                sent += static_cast<std::size_t>(written);
            }
            Listen();
            if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd entry{pty.MasterFd(), POLLOUT, 0};
                ::poll(&entry, 1, 1);
            }
        }
        streaming = false;
        Listen();
    }
    void Listen()
    {
        std::uint8_t buffer[256];
        ssize_t got = 0;
        while ((got = ::read(pty.MasterFd(), buffer, sizeof buffer)) > 0) {
            std::lock_guard<std::mutex> guard(mutex);
            heard.insert(heard.end(), buffer, buffer + got);
        }
    }

    PseudoTerminal& pty;
    const std::vector<std::uint8_t> chunk;
    const std::chrono::milliseconds limit;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> streaming{false};
    std::atomic<std::size_t> sent{0};
    mutable std::mutex mutex;
    std::vector<std::uint8_t> heard;
};

} // namespace corvane::testing
