/*
 * Decides on each call whether to warn of a silent reader; settled latches on the first sound or
 * the warning, so later silence is not reported.
 */
#include "tools/cli/silence_notice.h"

namespace corvane::cli {

std::string SilenceNotice::Check(const std::string& portName, std::uint32_t baud, bool heard, Clock::time_point now)
{
    if (settled || (!heard && now - opened < kAfter)) {
        return "";
    }
    settled = true;
    if (heard) {
        return "";
    }
    return "nothing heard from the reader on " + portName + " at " + std::to_string(baud) + " baud in "
        + std::to_string(kAfter.count()) + " s: wrong speed (--baud) or port (--port)? Still listening.";
}

} // namespace corvane::cli
