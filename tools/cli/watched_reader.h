// One reader that `corvane monitor` watches: its session driven tick by
// tick, and its loss and return. A port that has closed (the adapter
// pulled, the reader gone) is tried again at every tick, as the app's timer
// does, when the monitor asks for it. The monitor only listens: nothing is
// ever written to the line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tools/cli/reader_link.h"

namespace corvane::cli {

class WatchedReader {
public:
    enum class Event { None, Lost, Back };

    WatchedReader(std::string portName, std::uint32_t baudRate);

    const std::string& PortName() const { return portName; }

    // Opens the port with a fresh session that only listens and throws away
    // what the line held before: reads the reader sent before the tool
    // started are not new ones, and nothing of a read cut off by a hang-up
    // is joined to the next one.
    bool Open(std::string& errorText);
    // A port that could not be opened at the start: from now on it is tried
    // again like a lost reader's.
    void TryAgainLater() { lost = true; }
    // Whether the port had been open before its last opening.
    bool WasOpenBefore() const { return opens > 1; }

    // One tick: the card read that completed, if any.
    std::optional<std::string> Tick();

    // After a tick without a card read: Lost once when the port has closed;
    // from then on, with reopening, one attempt to open it again per call,
    // and Back when it succeeds.
    Event Watch(bool reopen);

    // Whether a frame or a card read has come from the reader lately.
    bool Heard() { return link && link->Session().HasRecentTraffic(); }

    std::uint64_t Reads() const { return reads; }
    void CountRead() { ++reads; }

private:
    std::string portName;
    std::uint32_t baudRate;
    std::unique_ptr<ReaderLink> link;
    bool lost = false;
    std::uint64_t opens = 0;
    std::uint64_t reads = 0;
};

} // namespace corvane::cli
