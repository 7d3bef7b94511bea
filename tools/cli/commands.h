// The subcommands of the corvane tool. Each returns the process exit code:
// 0 success, 1 failure (one line on stderr).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::cli {

struct CommonOptions {
    std::string port;
    std::uint32_t baud = 57600;
    bool trace = false;
};

struct ConfigChanges {
    std::optional<std::int64_t> radioPower;
    std::optional<std::int64_t> timedInterval;
    std::optional<std::int64_t> bufferPeriod;
    std::optional<std::int64_t> pulseWidth;
    std::optional<std::int64_t> pulsePeriod;
    std::optional<std::string> mode;
    std::optional<std::uint32_t> readerBaud;
};

int RunPorts();
int RunConfigGet(const CommonOptions& common, double timeoutSeconds, bool json);
int RunConfigSet(const CommonOptions& common, double timeoutSeconds, const ConfigChanges& changes);
int RunConfigDefaults(const CommonOptions& common);
int RunMonitor(const CommonOptions& common, std::optional<std::uint64_t> count, std::optional<double> timeoutSeconds);

}  // namespace corvane::cli
