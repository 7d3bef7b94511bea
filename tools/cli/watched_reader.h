// One reader that `corvane monitor` watches: its session driven tick by
// tick, and its loss and return. A port that has closed (the adapter
// pulled, the reader gone) is tried again at every tick, as the app's timer
// does, when the monitor asks for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/cli/reader_link.h"

namespace corvane::cli {

class WatchedReader {
public:
    enum class Event { None, Lost, Back };

    WatchedReader(std::string portName, std::uint32_t baudRate);

    const std::string& PortName() const { return portName; }

    // Opens the port and throws away what the line held before: reads the
    // reader sent before the tool started are not new ones.
    bool Open(std::string& errorText);

    // One tick: the card read that completed, if any.
    std::optional<std::string> Tick();

    // After a tick without a card read: Lost once when the port has closed;
    // from then on, with reopening, one attempt to open it again per call,
    // and Back when it succeeds.
    Event Watch(bool reopen);

    // Whether a frame or a card read has come from the reader lately.
    bool Heard() { return link.Session().HasRecentTraffic(); }

    std::uint64_t Reads() const { return reads; }
    void CountRead() { ++reads; }

private:
    std::string portName;
    std::uint32_t baudRate;
    ReaderLink link;
    bool lost = false;
    std::uint64_t reads = 0;
};

} // namespace corvane::cli
