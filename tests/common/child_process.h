// Runs a program as a child process and collects what it writes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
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

// A program running beside the test (standard input from /dev/null): its
// output read line by line as it comes, signals sent to it, its end awaited.
// A child still running when the object goes is killed.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid > 0; }
    void Signal(int number);

    // The next line (without its line feed); nullopt when none is complete
    // in time or the stream has ended.
    std::optional<std::string> OutputLine(int timeoutMs) { return Line(output, timeoutMs); }
    std::optional<std::string> ErrorLine(int timeoutMs) { return Line(errors, timeoutMs); }
    // What is left of the stream up to its end (or what came in time).
    std::string RestOfOutput(int timeoutMs) { return Rest(output, timeoutMs); }
    std::string RestOfErrors(int timeoutMs) { return Rest(errors, timeoutMs); }

    // The exit code, 128 + the signal that ended it, or -1 when it has not
    // ended in time.
    int Wait(int timeoutMs);

private:
    struct Stream {
        int fd = -1;
        std::string pending;
    };
    using Clock = std::chrono::steady_clock;

    // Reads what has arrived, waiting until the deadline; false once the stream has ended.
    static bool Fill(Stream& stream, Clock::time_point deadline);
    static std::optional<std::string> Line(Stream& stream, int timeoutMs);
    static std::string Rest(Stream& stream, int timeoutMs);

    pid_t pid = -1;
    bool ended = false;
    int status = 0;
    Stream output;
    Stream errors;
};

}  // namespace corvane::testing
