/*
 * Appends log lines through the C runtime's file descriptors. Open creates or opens the file and
 * notes whether it was empty; Append then loops until the whole line is written, and both report
 * failure as text that names the path.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

#include "support/error_text.h"
#include "support/file_path.h"
#include "tools/cli/log_file.h"

namespace corvane::cli {

LogFile::~LogFile()
{
    if (fd >= 0) {
        ::_close(fd);
    }
}

bool LogFile::Open(const std::string& filePath, std::string& errorText)
{
    path = filePath;
    // Binary mode keeps each line feed as one byte instead of CR LF, and _O_NOINHERIT keeps child
    // processes from inheriting the descriptor.
    fd = ::_wopen(PathFromUtf8(path).c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT,
        _S_IREAD | _S_IWRITE);
    struct _stat64 info { };
    if (fd < 0 || ::_fstat64(fd, &info) != 0) {
        errorText = "cannot open " + path + " to append to it: " + ErrorNumberText(errno);
        return false;
    }
    wasEmpty = info.st_size == 0;
    return true;
}

// _O_APPEND moves to the end before each write; a write cut short goes on
// with the rest.
bool LogFile::Append(const std::string& line, std::string& errorText)
{
    std::size_t written = 0;
    while (written < line.size()) {
        const int count = ::_write(fd, line.data() + written, static_cast<unsigned>(line.size() - written));
        if (count <= 0) {
            // A count of 0 sets no errno, so EIO stands in for the reason.
            errorText = "cannot write to " + path + ": " + ErrorNumberText(count < 0 ? errno : EIO);
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

} // namespace corvane::cli
