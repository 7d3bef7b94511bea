/*
 * Sends the data through a duplicate of descriptor 1 and points descriptor 1 itself at standard
 * error, so later stdout text cannot land in the data. Take must succeed before Write, which uses
 * the duplicate it stored.
 */
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "support/error_text.h"
#include "tools/cli/standard_output_data.h"

namespace corvane::cli {

StandardOutputData::~StandardOutputData()
{
    if (fd >= 0) {
        ::_close(fd);
    }
}

bool StandardOutputData::Take(std::string& error)
{
    if (::_isatty(1) != 0) {
        error = "standard output is a console: send it to a file or a pipe (corvane read - > backup.bin), or name "
                "the file instead of -";
        return false;
    }
    // Text still buffered belongs to the old target; flushed after the switch, it would come out
    // on standard error.
    std::fflush(stdout);
    fd = ::_dup(1);
    if (fd < 0 || ::_dup2(2, 1) != 0) {
        error = "standard output: " + ErrorNumberText(errno);
        return false;
    }
    ::_setmode(fd, _O_BINARY); // no CR before each LF byte of the image
    return true;
}

bool StandardOutputData::Write(const std::string& data, std::string& error)
{
    std::size_t written = 0;
    while (written < data.size()) {
        // _write returns an int, so pieces of at most 1 MiB keep its count in range; a short write
        // just moves the start of the next piece.
        const std::size_t chunk = std::min<std::size_t>(data.size() - written, 1u << 20);
        const int count = ::_write(fd, data.data() + written, static_cast<unsigned>(chunk));
        if (count <= 0) {
            error = "standard output: " + ErrorNumberText(count < 0 ? errno : EIO);
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

} // namespace corvane::cli
