// corvane-setup: the Corvane LX/NX reader setup tool.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "app/corvane_lx_setup_app.h"
#include "app/setup_options.h"
#include "support/debug_trace.h"
#include "support/error_text.h"
#include "support/version.h"

namespace {

// Reads the command line, answers help, version and refused options without opening a window, and
// otherwise runs the setup window with the requested trace. The trace sink is chosen and installed
// before the window object is built, and the default sink is put back only after that object is
// destroyed, so the window can trace through its whole life. The trace file's descriptor belongs
// to main, which closes it last.
constexpr int kUsageError = 2;

constexpr const char* kHelpOptions
    = "  --trace                     Write the diagnostic trace to standard error\n"
      "  --trace=FILE                Append the diagnostic trace to FILE\n"
      "  --port NAME                 Open this port instead: a display name, COM<N> or a\n"
      "                              device path\n"
      "  --program-reader            Show the Program Reader button, which updates the\n"
      "                              reader's firmware from an image file\n"
      "\n"
      "Without --trace the window writes no trace. The options of the Qt toolkit\n"
      "(-platform, -style, -geometry, ...) are accepted as well; any other option is\n"
      "refused.\n"
      "\n"
      "Exit status: 0 when the window has closed, 1 when the trace file cannot be\n"
      "opened, 2 on a usage error.\n";

// Where the trace goes for the window's run: nowhere unless asked. The
// sink outlives the window.
std::unique_ptr<corvane::TraceSink> TraceSinkFor(const corvane::SetupOptions& options, int& fd)
{
    if (!options.trace) {
        return std::make_unique<corvane::NullTraceSink>();
    }
    if (options.traceFile.empty()) {
        return nullptr; // the default sink: standard error
    }
    // Append mode keeps earlier traces in the file, and close-on-exec keeps the descriptor out of
    // any program started later by exec.
    fd = ::open(options.traceFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // A null sink stands for standard error, yet a failed open returns it too; main tells the two
    // apart by the file name and the descriptor.
    if (fd < 0) {
        return nullptr;
    }
    return std::make_unique<corvane::FdTraceSink>(fd, false);
}

} // namespace

int main(int argc, char** argv)
{
    const corvane::SetupOptions options = corvane::ParseSetupOptions(argc, argv);
    switch (options.action) {
    case corvane::SetupOptions::Action::Help:
        std::fputs(corvane::kSetupHelpIntro, stdout);
        std::fputs(kHelpOptions, stdout);
        return 0;
    case corvane::SetupOptions::Action::Version:
        std::printf("corvane-setup %s\n", corvane::kProductVersionText);
        return 0;
    case corvane::SetupOptions::Action::Refuse:
        std::fprintf(stderr, "corvane-setup: %s ('corvane-setup --help' lists the options)\n", options.problem.c_str());
        return kUsageError;
    case corvane::SetupOptions::Action::Run:
        break;
    }
    int traceFd = -1;
    const std::unique_ptr<corvane::TraceSink> sink = TraceSinkFor(options, traceFd);
    // Plain --trace also leaves traceFd at -1, so the file name must be checked too.
    if (!options.traceFile.empty() && traceFd < 0) {
        // errno still holds open's reason, as nothing after the failed open makes a system call.
        std::fprintf(stderr, "corvane-setup: --trace=%s: %s\n", options.traceFile.c_str(),
            corvane::ErrorNumberText(errno).c_str());
        return 1;
    }
    corvane::SetTraceSink(sink.get());
    {
        corvane::CorvaneLxSetupApp app(argc, argv, options.port, options.programReader);
        app.InitInstance();
    }
    corvane::SetTraceSink(nullptr);
    if (traceFd >= 0) {
        ::close(traceFd);
    }
    return 0;
}
