#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "support/error_text.h"
#include "tools/cli/standard_output_data.h"

namespace corvane::cli {

StandardOutputData::~StandardOutputData()
{
    if (fd >= 0) {
        ::close(fd);
    }
}

bool StandardOutputData::Take(std::string& error)
{
    if (::isatty(STDOUT_FILENO) == 1) {
        error = "standard output is a terminal: send it to a file or a pipe (corvane read - > backup.bin), or name "
                "the file instead of -";
        return false;
    }
    std::fflush(stdout);
    fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        error = "standard output: " + ErrorNumberText(errno);
        return false;
    }
    // A reader of the pipe that has gone is a failure to report, not the
    // end of the tool: the reader's firmware still has to be started again.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

bool StandardOutputData::Write(const std::string& data, std::string& error)
{
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t count = ::write(fd, data.data() + written, data.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            error = "standard output: " + ErrorNumberText(count < 0 ? errno : EIO);
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

} // namespace corvane::cli
