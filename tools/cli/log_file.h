// The file `monitor --output` appends its lines to: each line goes to the
// file in one write as soon as it is made, so a tool that is killed loses
// no line that it had printed.
#pragma once

#include <string>

namespace corvane::cli {

class LogFile {
public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens (creating) the file for appending; false with the reason.
    bool Open(const std::string& path, std::string& errorText);
    bool IsOpen() const { return fd >= 0; }
    // Whether the file held nothing when it was opened.
    bool WasEmpty() const { return wasEmpty; }
    // Appends the whole line in one write; false with the reason.
    bool Append(const std::string& line, std::string& errorText);

private:
    int fd = -1;
    bool wasEmpty = false;
    std::string path;
};

} // namespace corvane::cli
