// corvane-setup's command line, read before the window's toolkit starts (so
// --help, --version and a refused option need no display): its own options,
// and the toolkit's, which pass on to it.
#pragma once

#include <string>

namespace corvane {

struct SetupOptions {
    enum class Action { Run, Help, Version, Refuse };

    Action action = Action::Run;
    bool trace = false; // --trace: the diagnostic trace is written
    std::string traceFile; // --trace=FILE: appended to FILE; empty: to standard error
    std::string port; // --port NAME: the port to open instead of the first USB serial adapter
    bool programReader = false; // --program-reader: the window shows "Program Reader" (a firmware update)
    std::string problem; // for Refuse: the usage message
};

// The start of --help, the same on every system: what the program does, its
// usage line and its first options; each system's program adds the rest.
inline constexpr const char* kSetupHelpIntro
    = "Set up a Corvane LX/NX card reader on a serial port and watch its card reads.\n"
      "Usage: corvane-setup [OPTIONS]\n"
      "\n"
      "The window opens the first USB serial adapter (\"USB Serial Port\") at 57600\n"
      "bit/s by itself and, while its port is closed, keeps trying to open it again.\n"
      "\n"
      "Options:\n"
      "  -h,--help                   Print this help message and exit\n"
      "  --version                   Print the version and exit\n";

// Reads the arguments (argv[0] is the program). --help and --version win
// over everything after them; an unknown option or a word that belongs to
// no option is refused.
SetupOptions ParseSetupOptions(int argc, const char* const* argv);

} // namespace corvane
