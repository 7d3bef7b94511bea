/*
 * Forks a child, executes a program in it and gathers its standard output and error through two
 * pipes until both close or the time runs out. The parent polls both pipes in one loop, so a child
 * that fills one cannot stall while the other is being read. The child is reaped last, and its
 * status gives the exit code.
 */
#include "tests/common/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace corvane::testing {

ProcessResult RunProcess(const std::vector<std::string>& argv, int timeoutMs)
{
    return RunProcess(argv, timeoutMs, nullptr);
}

ProcessResult RunProcess(
    const std::vector<std::string>& argv, int timeoutMs, const std::function<void(int pid)>& started)
{
    ProcessResult result;
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        return result;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        // The copies dup2 makes do not carry O_CLOEXEC, so they survive execv while the pipes' own
        // descriptors close there.
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails; _exit skips the exit handlers and stdio buffers inherited
        // from the parent.
        _exit(127);
    }
    // If the parent kept the write ends, its reads would never see end of file.
    close(out[1]);
    close(err[1]);
    if (started && pid > 0) {
        started(pid);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* targets[2] = {&result.out, &result.err};
    int open = 2;
    bool killed = false;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 && !killed) {
            kill(pid, SIGKILL);
            killed = true;
        }
        // After the kill, a quiet second ends the loop, since a descendant may still hold a pipe
        // open.
        if (poll(fds, 2, killed ? 1000 : static_cast<int>(left.count())) <= 0 && killed) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP)) != 0) {
                char buffer[4096];
                const ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
                if (count > 0) {
                    targets[i]->append(buffer, static_cast<std::size_t>(count));
                } else {
                    close(fds[i].fd);
                    // poll ignores negative descriptors, so the other pipe is served alone.
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
    }
    for (pollfd& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = (!killed && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace corvane::testing
