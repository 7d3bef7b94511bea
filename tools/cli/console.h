// What the tool needs of the console it runs in, on each system: its
// arguments as UTF-8, UTF-8 output, where the diagnostic trace goes and
// whether output goes to a terminal. (Interrupts: interrupt_watch.h.)
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace corvane::cli {

// The command line as UTF-8 arguments (on Windows taken from the wide
// command line, whatever the ANSI code page).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Sets the console up for the tool's run (UTF-8 output on Windows) and puts
// it back as it was at the end.
class ConsoleSession {
public:
    ConsoleSession();
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

private:
    unsigned previousOutputCodePage = 0;
};

// Sends the diagnostic trace to standard error (--trace), or keeps it off
// the console: dropped on Linux, on the debugger output only on Windows.
void RouteTrace(bool toStandardError);

bool IsTerminal(std::FILE* stream);
// Whether standard error is a terminal that takes the escape sequences which
// move the cursor up and clear a line (on Windows they are switched on for
// the console where it can take them).
bool ErrorLinesRedraw();

// Writes a message to standard error. On Linux a stderr that takes nothing
// (a pipe nobody reads) holds the tool no longer than the trace's stall
// limit: the message is then lost, and the tool can still end.
void ErrorOut(const std::string& text);

} // namespace corvane::cli
