// The commands the simulator executable reads from standard input, one a line.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

class ReaderSimulator;

enum class CommandResult { Done, Quit, Unknown };

inline constexpr const char* kCommandUsage = "usage: card <facility> <tag> | noise <count> | mode ascii|hid | quit";

// The same commands, one a line with what each does, for --help.
inline constexpr const char* kCommandHelp =
    "  card <facility> <tag>   send the card read of a facility code (0-255) and tag id (0-65535)\n"
    "  noise <count>           send count bytes the host ignores\n"
    "  mode ascii|hid          switch the card-data mode\n"
    "  quit                    end, as the end of standard input does\n";

// Executes one line: "card <facility> <tag>", "noise <count>",
// "mode ascii|hid" or "quit". A line that is none of these (or has a value
// out of range) is Unknown and changes nothing. An empty line is Done.
CommandResult ExecuteCommand(std::string_view line, ReaderSimulator& simulator);

}  // namespace corvane
