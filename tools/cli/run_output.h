// Where one run of a command writes what it has to say: straight to standard
// output and standard error, or, while several runs go on at once (one a
// port), into texts of its own that are shown once every run has ended, so
// that no run's lines break into another's.
#pragma once

#include <string>

#include "support/printf_format.h"

namespace corvane::cli {

class RunOutput {
public:
    // Standard output and standard error, written at once.
    static RunOutput& Standard();
    // Kept in texts of its own (OutText, ErrText).
    static RunOutput Captured() { return RunOutput(true); }

    void Out(const std::string& text);
    void Err(const std::string& text);
    // "corvane: <message>" and a line feed on Err; returns the exit code 1.
    int Fail(const std::string& message);

    bool IsCaptured() const { return captured; }
    const std::string& OutText() const { return out; }
    const std::string& ErrText() const { return err; }

private:
    explicit RunOutput(bool captured) : captured(captured) { }

    bool captured;
    std::string out;
    std::string err;
};

// printf into a string.
std::string Formatted(const char* format, ...) CORVANE_PRINTF_FORMAT(1, 2);

} // namespace corvane::cli
