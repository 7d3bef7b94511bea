// Standard output taken for data (`corvane read -`): the data goes to the
// descriptor standard output had, and whatever the tool prints on stdout
// from then on goes to standard error, so no status line can mix with the
// data, whoever prints it.
#pragma once

#include <string>

namespace corvane::cli {

class StandardOutputData {
public:
    StandardOutputData() = default;
    // Closes the data's descriptor.
    ~StandardOutputData();
    StandardOutputData(const StandardOutputData&) = delete;
    StandardOutputData& operator=(const StandardOutputData&) = delete;

    // Takes standard output for binary data and points stdout at standard
    // error. False with a message when standard output is a terminal (the
    // bytes would garble it) or cannot be moved.
    bool Take(std::string& error);
    // Writes all of the data; false with a message when the other end is
    // gone or the write fails.
    bool Write(const std::string& data, std::string& error);

private:
    int fd = -1;
};

} // namespace corvane::cli
