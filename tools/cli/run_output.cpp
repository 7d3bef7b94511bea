/*
 * Sends a command's text either straight to the standard streams or into two strings, as chosen
 * when the object is made; Formatted builds such text printf-style.
 */
#include "tools/cli/run_output.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "tools/cli/command_support.h"

namespace corvane::cli {

RunOutput& RunOutput::Standard()
{
    static RunOutput standard(false);
    return standard;
}

void RunOutput::Out(const std::string& text)
{
    if (captured) {
        out += text;
        return;
    }
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

void RunOutput::Err(const std::string& text)
{
    if (captured) {
        err += text;
        return;
    }
    std::fputs(text.c_str(), stderr);
}

int RunOutput::Fail(const std::string& message)
{
    if (!captured) {
        // Qualified, because the member function of the same name hides the free one.
        return cli::Fail(message);
    }
    Err("corvane: " + message + "\n");
    return 1;
}

std::string Formatted(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // This pass only measures, and uses up the copy so that args stays valid for the second. "ab"
    // measures 2 and needs a buffer of 3 for the closing null.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), static_cast<std::size_t>(length));
    }
    va_end(args);
    return text;
}

} // namespace corvane::cli
