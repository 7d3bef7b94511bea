#include "fuzz/memory_line.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>

#include "serial/serial_device.h"

namespace corvane::fuzz {

namespace {

// The one line of the process: a fuzz target opens one port at a time.
struct Line {
    std::deque<std::uint8_t> arrived;
    std::vector<std::vector<std::uint8_t>> replies;
    std::size_t nextReply = 0;
    std::vector<std::uint8_t> written;
    int emptyAttempts = 0; // read attempts in a row that found nothing
    bool hungUp = false;
    bool open = false;
};

Line& TheLine()
{
    static Line line;
    return line;
}

bool pausesSkipped = false;

constexpr int kMemoryLineDescriptor = 1000; // shown in the port's trace only

// Read attempts in a row that find nothing before the line counts as hung
// up: more than the single attempts of purges and polls between two writes,
// fewer than a waiting read makes in a moment.
constexpr int kSilentAttempts = 16;

} // namespace

void ResetLine()
{
    Line& line = TheLine();
    const bool open = line.open;
    line = Line{};
    line.open = open; // a port left open keeps its device until it closes
}

void Arrive(const std::uint8_t* bytes, std::size_t length)
{
    Line& line = TheLine();
    line.arrived.insert(line.arrived.end(), bytes, bytes + length);
    line.emptyAttempts = 0;
}

void QueueReplies(std::vector<std::vector<std::uint8_t>> replies)
{
    Line& line = TheLine();
    line.replies = std::move(replies);
    line.nextReply = 0;
}

std::vector<std::vector<std::uint8_t>> SplitReplies(const std::uint8_t* data, std::size_t size)
{
    constexpr std::uint8_t kGoesOn = 0xFF;
    std::vector<std::vector<std::uint8_t>> replies;
    bool continued = false;
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t mark = data[at++];
        const std::size_t length = std::min<std::size_t>(mark, size - at);
        if (!continued) {
            replies.emplace_back();
        }
        replies.back().insert(replies.back().end(), data + at, data + at + length);
        at += length;
        continued = mark == kGoesOn;
    }
    return replies;
}

const std::vector<std::uint8_t>& Written()
{
    return TheLine().written;
}

bool LineOpen()
{
    return TheLine().open;
}

void SkipPauses()
{
    pausesSkipped = true;
}

} // namespace corvane::fuzz

// The pauses of the code under test (std::this_thread::sleep_for calls
// nanosleep); libFuzzer's own waits use sleep(3) and are left alone.
extern "C" int nanosleep(const struct timespec* request, struct timespec* remaining)
{
    if (corvane::fuzz::pausesSkipped) {
        return 0;
    }
    const int failure = clock_nanosleep(CLOCK_MONOTONIC, 0, request, remaining);
    if (failure != 0) {
        errno = failure;
        return -1;
    }
    return 0;
}

namespace corvane {

using fuzz::kMemoryLineDescriptor;
using fuzz::kSilentAttempts;
using fuzz::TheLine;

SerialDevice::~SerialDevice()
{
    Close();
}

bool SerialDevice::Open(const std::string& path, int& error)
{
    fuzz::Line& line = TheLine();
    if (path.empty() || line.hungUp) {
        error = ENOENT;
        return false;
    }
    if (line.open) {
        error = EBUSY;
        return false;
    }
    line.open = true;
    fd = kMemoryLineDescriptor;
    return true;
}

void SerialDevice::Close()
{
    if (fd >= 0) {
        TheLine().open = false;
        fd = -1;
    }
}

bool SerialDevice::ReadSettings(int&)
{
    return true;
}

bool SerialDevice::ApplySettings(std::uint32_t, std::int32_t, std::int32_t, std::int32_t, bool, int&)
{
    return true;
}

std::size_t SerialDevice::DiscardInput()
{
    fuzz::Line& line = TheLine();
    const std::size_t count = line.arrived.size();
    line.arrived.clear();
    return count;
}

ReadAttempt SerialDevice::Read(void* buffer, std::size_t length)
{
    fuzz::Line& line = TheLine();
    if (line.hungUp) {
        return {ReadOutcome::HungUp, 0};
    }
    if (line.arrived.empty()) {
        if (++line.emptyAttempts < kSilentAttempts) {
            return {ReadOutcome::Nothing, 0};
        }
        line.hungUp = true;
        return {ReadOutcome::HungUp, 0};
    }
    line.emptyAttempts = 0;
    const std::size_t count = std::min(length, line.arrived.size());
    std::copy_n(line.arrived.begin(), count, static_cast<std::uint8_t*>(buffer));
    line.arrived.erase(line.arrived.begin(), line.arrived.begin() + static_cast<std::ptrdiff_t>(count));
    return {ReadOutcome::Data, count};
}

bool SerialDevice::Write(const void* buffer, std::size_t length, int& error, bool& hungUp)
{
    fuzz::Line& line = TheLine();
    if (line.hungUp) {
        error = EIO;
        hungUp = true;
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    line.written.insert(line.written.end(), bytes, bytes + length);
    line.emptyAttempts = 0;
    if (line.nextReply < line.replies.size()) {
        const std::vector<std::uint8_t>& reply = line.replies[line.nextReply++];
        line.arrived.insert(line.arrived.end(), reply.begin(), reply.end());
    }
    return true;
}

std::string DeviceErrorText(int error)
{
    return std::strerror(error);
}

} // namespace corvane
