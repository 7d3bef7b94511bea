// Points the port map at a fresh temporary directory for the life of a test,
// so tests never see or touch a real user's ports.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace corvane::testing {

class TempPortMap {
public:
    TempPortMap()
    {
        char pattern[] = "/tmp/corvane-test-XDG-XXXXXX";
        directory = ::mkdtemp(pattern) != nullptr ? pattern : "";
        const char* old = ::getenv("XDG_RUNTIME_DIR");
        hadPrevious = old != nullptr;
        if (hadPrevious) previous = old;
        ::setenv("XDG_RUNTIME_DIR", directory.c_str(), 1);
    }
    ~TempPortMap()
    {
        if (hadPrevious) {
            ::setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    TempPortMap(const TempPortMap&) = delete;
    TempPortMap& operator=(const TempPortMap&) = delete;

    const std::string& Directory() const { return directory; }

private:
    std::string directory;
    std::string previous;
    bool hadPrevious = false;
};

}  // namespace corvane::testing
