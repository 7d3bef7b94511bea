/*
 * Console support on the Win32 API: arguments from the wide command line, a UTF-8 output code page
 * for the session's lifetime, and a trace that can go to two places.
 */
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include "support/debug_trace.h"
#include "support/debugger_trace_sink.h"
#include "support/wide_text.h"
#include "tools/cli/console.h"

namespace corvane::cli {

namespace {

// Each unit to the debugger output, as always, and to standard error.
class DebuggerAndStandardErrorSink : public TraceSink {
public:
    void Write(std::string_view unit) override
    {
        debugger.Write(unit);
        standardError.Write(unit);
    }

private:
    DebuggerTraceSink debugger;
    FdTraceSink standardError{2};
};

} // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    // Falls back to the narrow arguments, which are in the ANSI code page.
    if (wide == nullptr) {
        return {argv, argv + argc};
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(Utf8Text(wide[i]));
    }
    ::LocalFree(wide);
    return arguments;
}

ConsoleSession::ConsoleSession() : previousOutputCodePage(::GetConsoleOutputCP())
{
    // 0 means that there is no code page to read, as without a console; the destructor then
    // restores nothing either.
    if (previousOutputCodePage != 0) {
        ::SetConsoleOutputCP(CP_UTF8);
    }
}

ConsoleSession::~ConsoleSession()
{
    if (previousOutputCodePage != 0) {
        ::SetConsoleOutputCP(previousOutputCodePage);
    }
}

void RouteTrace(bool toStandardError)
{
    // Static, since the trace goes on using it after the return.
    static DebuggerAndStandardErrorSink both;
    SetTraceSink(toStandardError ? &both : nullptr);
}


bool IsTerminal(std::FILE* stream)
{
    return ::_isatty(::_fileno(stream)) != 0;
}

bool ErrorLinesRedraw()
{
    const HANDLE console = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    // _isatty also accepts other character devices such as NUL; GetConsoleMode succeeds only on a
    // real console.
    if (!IsTerminal(stderr) || !::GetConsoleMode(console, &mode)) {
        return false;
    }
    // The new mode keeps the bits already set and adds one; a console that refuses it gets no
    // redrawing.
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0
        || ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// Through the runtime, whose text mode gives each line its CR LF.
void ErrorOut(const std::string& text)
{
    std::fputs(text.c_str(), stderr);
}

} // namespace corvane::cli
