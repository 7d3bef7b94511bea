// The commands the simulator executable reads from standard input, one a line.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

class ReaderSimulator;

enum class CommandResult { Done, Quit, Unknown };

inline constexpr const char* kCommandUsage = "usage: card <facility> <tag> | noise <count> | mode ascii|hid | quit";

// Executes one line: "card <facility> <tag>", "noise <count>",
// "mode ascii|hid" or "quit". A line that is none of these (or has a value
// out of range) is Unknown and changes nothing. An empty line is Done.
CommandResult ExecuteCommand(std::string_view line, ReaderSimulator& simulator);

}  // namespace corvane
