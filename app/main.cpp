// corvane-setup: the Corvane LX/NX reader setup tool.
#include <cstdio>
#include <cstring>

#include "app/corvane_lx_setup_app.h"
#include "support/version.h"

namespace {

constexpr const char* kHelpText = "Set up a Corvane LX/NX card reader on a serial port and watch its card reads.\n"
                                  "Usage: corvane-setup [OPTIONS]\n"
                                  "\n"
                                  "The window opens the first USB serial adapter (\"USB Serial Port\") at 57600\n"
                                  "bit/s by itself and, while its port is closed, keeps trying to open it again.\n"
                                  "\n"
                                  "Options:\n"
                                  "  -h,--help                   Print this help message and exit\n"
                                  "  --version                   Print the version and exit\n"
                                  "\n"
                                  "The options of the Qt toolkit (-platform, -style, ...) are accepted as well.\n";

// Answers --help and --version on standard output without opening a window;
// false when the window is to run.
bool AnswerInformationOption(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("corvane-setup %s\n", corvane::kProductVersionText);
            return true;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelpText, stdout);
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (AnswerInformationOption(argc, argv)) {
        return 0;
    }
    corvane::CorvaneLxSetupApp app(argc, argv);
    app.InitInstance();
    return 0;
}
