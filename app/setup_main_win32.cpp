// corvane-setup.exe: the Corvane LX/NX reader setup tool's window on Windows.
#include <windows.h>

#include <commctrl.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "app/main_dialog_win32.h"
#include "app/setup_options.h"
#include "app/win32_dialog_template.h"
#include "support/debug_trace.h"
#include "support/version.h"

namespace {

// Exit code for a refused command line, kept apart from the 1 returned when the trace file cannot
// be opened.
constexpr int kUsageError = 2;
constexpr const wchar_t* kProgramCaption = L"corvane-setup";

constexpr const char* kHelpOptions = "  --trace                     Write the diagnostic trace to the debugger output\n"
                                     "  --trace=FILE                Append the diagnostic trace to FILE\n"
                                     "  --port NAME                 Open this port instead: a display name or COM<N>\n"
                                     "  --program-reader            Show the Program Reader button, which updates the\n"
                                     "                              reader's firmware from an image file\n";

// The arguments as UTF-8, argv[0] first.
std::vector<std::string> Arguments()
{
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // CommandLineToArgvW returns null on failure; the loop then does nothing and the list stays
    // empty, and LocalFree accepts the null.
    for (int i = 0; wide != nullptr && i < count; ++i) {
        arguments.push_back(corvane::Narrow(wide[i]));
    }
    // The pointer array and its strings are one allocation, so this single call frees both, after
    // the texts have been copied.
    LocalFree(wide);
    return arguments;
}

// A text for the user: on standard output (or error) when the program was
// started with it led to a file or a pipe, else in a message box.
void Tell(const std::string& text, UINT icon)
{
    HANDLE output = GetStdHandle(icon == MB_ICONERROR ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    // A windowed program can have a null standard handle. That, like an invalid one, counts as an
    // unknown type and leads to the message box below.
    const DWORD type = output != nullptr && output != INVALID_HANDLE_VALUE ? GetFileType(output) : FILE_TYPE_UNKNOWN;
    if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR) {
        // back() needs a text that is not empty; each caller in main passes one that starts with
        // fixed words.
        const std::string line = text.back() == '\n' ? text : text + "\n";
        DWORD written = 0;
        WriteFile(output, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        return;
    }
    MessageBoxW(nullptr, corvane::Widen(text).c_str(), kProgramCaption, MB_OK | icon);
}

} // namespace

int main()
{
    const std::vector<std::string> arguments = Arguments();
    // These pointers reach into the strings of `arguments`, which therefore has to stay unchanged
    // and alive until parsing is done.
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    const corvane::SetupOptions options = corvane::ParseSetupOptions(static_cast<int>(argv.size()), argv.data());
    switch (options.action) {
    case corvane::SetupOptions::Action::Help:
        Tell(std::string(corvane::kSetupHelpIntro) + kHelpOptions, MB_ICONINFORMATION);
        return 0;
    case corvane::SetupOptions::Action::Version:
        Tell(std::string("corvane-setup ") + corvane::kProductVersionText, MB_ICONINFORMATION);
        return 0;
    case corvane::SetupOptions::Action::Refuse:
        Tell("corvane-setup: " + options.problem, MB_ICONERROR);
        return kUsageError;
    case corvane::SetupOptions::Action::Run:
        break;
    }
    // Three cases: without --trace a sink object that stands for no tracing, with --trace=FILE a
    // sink on that file, and with a bare --trace no object, so SetTraceSink receives null.
    std::unique_ptr<corvane::TraceSink> sink;
    int traceFd = -1;
    if (!options.trace) {
        sink = std::make_unique<corvane::NullTraceSink>();
    } else if (!options.traceFile.empty()) {
        // Append mode keeps what earlier runs wrote, and binary mode stops the C runtime from
        // turning each "\n" into "\r\n".
        traceFd = _wopen(corvane::Widen(options.traceFile).c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY, 0644);
        if (traceFd < 0) {
            Tell("corvane-setup: --trace=" + options.traceFile + ": cannot open the file", MB_ICONERROR);
            return 1;
        }
        sink = std::make_unique<corvane::FdTraceSink>(traceFd, false);
    }
    corvane::SetTraceSink(sink.get());
    const INITCOMMONCONTROLSEX controls{
        sizeof(INITCOMMONCONTROLSEX), ICC_UPDOWN_CLASS | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    // The up-down and progress classes must be registered before a dialog template that names them
    // is created, or the creation fails.
    InitCommonControlsEx(&controls);
    {
        // The inner scope destroys the dialog while the trace sink is still installed, so that
        // anything its destructor traces has somewhere to go.
        corvane::MainDialogWin32 dialog(options.port, options.programReader);
        if (dialog.RunModal(nullptr) == -1) {
            corvane::DebugTrace(true, "Warning: dialog creation failed, so application is terminating unexpectedly.");
        }
    }
    // Uninstalls the sink before its descriptor is closed and before `sink` is destroyed on
    // return; otherwise a late trace would reach a dead object.
    corvane::SetTraceSink(nullptr);
    if (traceFd >= 0) {
        _close(traceFd);
    }
    return 0;
}
