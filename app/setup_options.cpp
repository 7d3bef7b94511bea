/*
 * Reads the arguments in one pass from left to right into a SetupOptions, stopping at the first
 * request for help or the version and at the first mistake. The program's own options are tried
 * first. What remains is looked up in the toolkit's table, which serves to tell an option meant
 * for the toolkit, and the value it takes, from an unknown word. Toolkit options leave no trace in
 * the result.
 */
#include "app/setup_options.h"

#include <cstring>
#include <string_view>

namespace corvane {

namespace {

// The toolkit's own options (one dash or two); with a value after them, or
// joined with '='.
struct ToolkitOption {
    const char* name;
    bool takesValue;
};

// Names stand without dashes, as ToolkitOptionOf strips them. A wrong `takesValue` would make the
// parser refuse the option's value as a stray word, or swallow the argument after it.
constexpr ToolkitOption kToolkitOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"session", true},
    {"style", true},
    {"stylesheet", true},
    {"display", true},
    {"geometry", true},
    {"name", true},
    {"title", true},
    {"icon", true},
    {"reverse", false},
    {"widgetcount", false},
    {"nograb", false},
    {"dograb", false},
    {"qmljsdebugger", false},
    {"fontengine", false},
    {"dialogs", false},
};

// The toolkit's option an argument names, or null.
const ToolkitOption* ToolkitOptionOf(std::string_view argument, bool& valueJoined)
{
    // The caller passes at least two characters, so removing one is possible. "--style=x" becomes
    // "style=x"; a bare "--" becomes empty, matches no entry and is refused.
    argument.remove_prefix(argument.rfind("--", 0) == 0 ? 2 : 1);
    const std::size_t equals = argument.find('=');
    valueJoined = equals != std::string_view::npos;
    // Without '=' the length is npos, which takes the whole rest as the name.
    const std::string_view name = argument.substr(0, equals);
    for (const ToolkitOption& option : kToolkitOptions) {
        if (name == option.name) {
            return &option;
        }
    }
    return nullptr;
}

// Starts from fresh options, so nothing read before the mistake is carried into the refusal.
SetupOptions Refused(const std::string& problem)
{
    SetupOptions options;
    options.action = SetupOptions::Action::Refuse;
    options.problem = problem;
    return options;
}

} // namespace

SetupOptions ParseSetupOptions(int argc, const char* const* argv)
{
    SetupOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            options.action = SetupOptions::Action::Help;
            return options;
        }
        if (argument == "--version") {
            options.action = SetupOptions::Action::Version;
            return options;
        }
        if (argument == "--trace" || argument.rfind("--trace=", 0) == 0) {
            options.trace = true;
            // "--trace=" has 8 characters: "--trace=a.log" gives "a.log", while a bare "--trace"
            // gives an empty name and clears one set by an earlier argument.
            options.traceFile = argument.size() > 8 ? std::string(argument.substr(8)) : std::string();
            if (argument == "--trace=") {
                return Refused("--trace=FILE needs a file name");
            }
            continue;
        }
        if (argument == "--port" || argument.rfind("--port=", 0) == 0) {
            if (argument == "--port") {
                if (i + 1 >= argc) {
                    return Refused("--port needs a port name");
                }
                // The next argument is the value whatever it looks like: "--port --help" names a
                // port "--help".
                options.port = argv[++i];
            } else {
                options.port = std::string(argument.substr(7));
            }
            // Catches both "--port=" and an empty argument after "--port".
            if (options.port.empty()) {
                return Refused("--port needs a port name");
            }
            continue;
        }
        if (argument == "--program-reader") {
            options.programReader = true;
            continue;
        }
        bool valueJoined = false;
        // A lone "-" is too short to be an option and is refused as an unexpected argument.
        const ToolkitOption* toolkit
            = argument.size() > 1 && argument[0] == '-' ? ToolkitOptionOf(argument, valueJoined) : nullptr;
        if (toolkit == nullptr) {
            const bool option = argument.size() > 1 && argument[0] == '-';
            return Refused((option ? "unknown option '" : "unexpected argument '") + std::string(argument) + "'");
        }
        if (toolkit->takesValue && !valueJoined) {
            if (i + 1 >= argc) {
                return Refused("'" + std::string(argument) + "' needs a value");
            }
            // Steps over the value so that the loop does not judge it as an argument: after
            // "-style fusion" it goes on behind "fusion". "-style=fusion" needs no step.
            ++i;
        }
    }
    return options;
}

} // namespace corvane
