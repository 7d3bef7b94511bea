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
    std::string problem; // for Refuse: the usage message
};

// Reads the arguments (argv[0] is the program). --help and --version win
// over everything after them; an unknown option or a word that belongs to
// no option is refused.
SetupOptions ParseSetupOptions(int argc, const char* const* argv);

} // namespace corvane
