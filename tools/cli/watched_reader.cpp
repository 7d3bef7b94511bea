/*
 * Drives one reader's link and turns the state of its port into Lost and Back events. Each opening
 * replaces the link, so no session state carries over from the one before.
 */
#include "tools/cli/watched_reader.h"

#include <utility>

namespace corvane::cli {

WatchedReader::WatchedReader(std::string portName, std::uint32_t baudRate)
    : portName(std::move(portName)), baudRate(baudRate), link(std::make_unique<ReaderLink>())
{
}

bool WatchedReader::Open(std::string& errorText)
{
    link = std::make_unique<ReaderLink>();
    if (!link->Listen(portName, baudRate, errorText)) {
        return false;
    }
    link->Session().Port().DiscardInput();
    ++opens;
    return true;
}

std::optional<std::string> WatchedReader::Tick()
{
    return link->Tick();
}

WatchedReader::Event WatchedReader::Watch(bool reopen)
{
    if (!lost) {
        if (link->Session().IsPortOpen()) {
            return Event::None;
        }
        // The loss is reported by itself; the first attempt to reopen comes with the next call.
        lost = true;
        return Event::Lost;
    }
    std::string errorText;
    if (!reopen || !Open(errorText)) {
        // lost stays set, so a failed attempt raises no second Lost.
        return Event::None; // the next tick tries again
    }
    lost = false;
    return Event::Back;
}

} // namespace corvane::cli
