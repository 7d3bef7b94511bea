// What the monitor says of a reader it has heard nothing from since it
// opened its port: once, after the first seconds, that the speed or the port
// may be wrong (a reader answers the request the open sends at once). The
// monitor goes on listening.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace corvane::cli {

class SilenceNotice {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kAfter{2};

    explicit SilenceNotice(Clock::time_point opened) : opened(opened) { }

    // The notice's text, once, when kAfter has passed since the open and
    // nothing has been heard; empty otherwise.
    std::string Check(const std::string& portName, std::uint32_t baud, bool heard, Clock::time_point now);

private:
    Clock::time_point opened;
    bool settled = false; // heard, or told
};

} // namespace corvane::cli
