// A file written whole or not at all: the contents go to a temporary file
// beside it, which takes the file's name only once it is complete. Until
// then the file itself (or its absence) stays as it was.
#pragma once

#include <cstdio>
#include <string>

namespace corvane::cli {

class OutputFile {
public:
    OutputFile() = default;
    // Removes the temporary file unless it has been committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file beside path, so that a directory that cannot
    // take the file shows before any work is done. False with error set.
    bool Create(const std::string& path, std::string& error);
    // Writes the contents, flushes them to the disk and gives the file its
    // name. False with error set (and the temporary file removed).
    bool Commit(const std::string& contents, std::string& error);

private:
    void Discard();

    std::string path;
    std::string temporaryPath;
    std::FILE* file = nullptr;
};

} // namespace corvane::cli
