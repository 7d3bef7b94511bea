// The reader session driven the way the app's 50 ms timer drives it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "reader/halvern_lx_interface.h"

namespace corvane::cli {

class ReaderLink {
public:
    static constexpr std::chrono::milliseconds kTick{50};

    // Opens the port, which queues a configuration request.
    bool Open(const std::string& displayName, std::uint32_t baudRate, std::string& errorText);
    // Opens the port to listen only: nothing is written to the line.
    bool Listen(const std::string& displayName, std::uint32_t baudRate, std::string& errorText);

    // One timer tick: a card read if one completed, and every received
    // message is taken from the session (configurations are kept).
    std::optional<std::string> Tick();

    // Ticks until a Current Configuration arrives, the time is up or the
    // line hangs up.
    std::optional<CurrentConfigurationMessage> WaitForConfiguration(std::chrono::milliseconds timeout);
    // Ticks until every queued message has been written or the time is up.
    bool Flush(std::chrono::milliseconds timeout);

    // The last configuration a Tick took from the session, if any.
    const std::optional<CurrentConfigurationMessage>& LastConfiguration() const { return lastConfiguration; }

    HalvernLxInterface& Session() { return session; }

private:
    HalvernLxInterface session;
    std::optional<CurrentConfigurationMessage> lastConfiguration;
};

}  // namespace corvane::cli
