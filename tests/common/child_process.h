// Runs a program as a child process and collects what it writes.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace corvane::testing {

struct ProcessResult {
    int exitCode = -1;   // -1 when it did not exit by itself in time (it was killed)
    std::string out;
    std::string err;
};

// Runs argv[0] with the arguments, the current environment and standard input
// from /dev/null; kills it after timeoutMs.
ProcessResult RunProcess(const std::vector<std::string>& argv, int timeoutMs);
// The same; started(pid) is called once the child runs, before its output is
// collected (to signal it from another thread, say).
ProcessResult RunProcess(
    const std::vector<std::string>& argv, int timeoutMs, const std::function<void(int pid)>& started);

}  // namespace corvane::testing
