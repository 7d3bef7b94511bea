/*
 * Console support on POSIX calls: trace and messages go through trace sinks, and the code page
 * handling is empty here.
 */
#include <unistd.h>

#include "support/debug_trace.h"
#include "tools/cli/console.h"

namespace corvane::cli {

std::vector<std::string> CommandLineArguments(int argc, char** argv)
{
    return {argv, argv + argc};
}

ConsoleSession::ConsoleSession() = default;

ConsoleSession::~ConsoleSession() = default;

void RouteTrace(bool toStandardError)
{
    // Static, because the trace keeps a pointer to it after this function returns.
    static NullTraceSink silent;
    SetTraceSink(toStandardError ? nullptr : &silent);
}

bool IsTerminal(std::FILE* stream)
{
    return ::isatty(::fileno(stream)) == 1;
}

bool ErrorLinesRedraw()
{
    return IsTerminal(stderr);
}

void ErrorOut(const std::string& text)
{
    static FdTraceSink standardError(STDERR_FILENO, false);
    // Text still buffered in stderr goes out first, as the sink writes to the descriptor past that
    // buffer.
    std::fflush(stderr);
    standardError.Write(text);
}

} // namespace corvane::cli
