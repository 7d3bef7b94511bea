// The command words of the tool ("config", "set", ...) as the user types
// them: which word was not understood, and what was likely meant.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace corvane::cli {

// The known word the given one most likely slipped from: the one it begins,
// or the nearest within two edits (one for words of up to four letters);
// nullopt when none is that close.
std::optional<std::string> ClosestWord(const std::string& word, const std::vector<std::string>& known);

// Why the command line names no command that runs, when that is what is
// wrong with it: a word that is no command where one is due ("unknown
// command 'flsh' (did you mean 'flash'?); the commands are: ..."), or no
// command at all after the tool or a group such as "config". Empty when the
// words are fine as far as commands go. The arguments begin with the
// program's name.
std::string CommandWordProblem(const CLI::App& tool, const std::vector<std::string>& arguments);

} // namespace corvane::cli
