#include <unistd.h>

#include <atomic>
#include <csignal>

#include "support/debug_trace.h"
#include "tools/cli/console.h"

namespace corvane::cli {

namespace {

std::atomic<bool> interrupted{false};

void OnInterrupt(int)
{
    interrupted = true;
}

} // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv)
{
    return {argv, argv + argc};
}

ConsoleSession::ConsoleSession() = default;

ConsoleSession::~ConsoleSession() = default;

void RouteTrace(bool toStandardError)
{
    static NullTraceSink silent;
    SetTraceSink(toStandardError ? nullptr : &silent);
}

void CatchInterrupts()
{
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
}

bool Interrupted()
{
    return interrupted;
}

bool IsTerminal(std::FILE* stream)
{
    return ::isatty(::fileno(stream)) == 1;
}

} // namespace corvane::cli
