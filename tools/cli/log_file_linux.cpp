#include "tools/cli/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/error_text.h"

namespace corvane::cli {

LogFile::~LogFile()
{
    if (fd >= 0) {
        ::close(fd);
    }
}

bool LogFile::Open(const std::string& filePath, std::string& errorText)
{
    path = filePath;
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
    struct stat info { };
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        errorText = "cannot open " + path + " to append to it: " + ErrorNumberText(errno);
        return false;
    }
    wasEmpty = info.st_size == 0;
    return true;
}

// O_APPEND puts each write at the end as one piece; a write cut short (a
// signal, a full disk that has room for part) goes on with the rest.
bool LogFile::Append(const std::string& line, std::string& errorText)
{
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t count = ::write(fd, line.data() + written, line.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            errorText = "cannot write to " + path + ": " + ErrorNumberText(count < 0 ? errno : EIO);
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

} // namespace corvane::cli
