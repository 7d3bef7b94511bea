/*
 * Works out why a command line names no command that can run, and words the complaint with a
 * likely spelling. CommandWordProblem follows the arguments down the CLI11 command tree, stepping
 * over options and their values, until it meets an unknown word, a command without subcommands, or
 * the end. An unknown word goes to ClosestWord, which compares it with the names in the current
 * group by prefix and by EditDistance. An empty result means there is nothing to complain about,
 * and no state is kept between calls.
 */
#include "tools/cli/command_words.h"

#include <algorithm>

namespace corvane::cli {

namespace {

// Letters left out, added, changed, or two neighbours swapped: each one edit.
std::size_t EditDistance(const std::string& a, const std::string& b)
{
    // d[i][j] is the cost of turning the first i letters of a into the first j letters of b; the
    // extra row and column stand for the empty prefix.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // A swap costs one edit on top of the prefixes before both letters: for "raed" and
            // "read", d[3][3] becomes d[1][1] + 1 = 1, where two replacements would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

std::vector<std::string> CommandNames(const CLI::App& group)
{
    std::vector<std::string> names;
    // With an empty filter CLI11 returns every registered subcommand; without an argument it would
    // return only those already parsed. Option groups are subcommands without a name, so they are
    // left out.
    for (const CLI::App* command : group.get_subcommands({})) {
        if (!command->get_name().empty()) {
            names.push_back(command->get_name());
        }
    }
    return names;
}

// "a, b and c" (or "a, b or c").
std::string Joined(const std::vector<std::string>& names, const std::string& last)
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == names.size() ? " " + last + " " : ", ") + names[i];
    }
    return text;
}

// "corvane", "corvane config": the command line that leads to the group.
std::string PathOf(const CLI::App& group)
{
    return group.get_parent() == nullptr ? group.get_name() : PathOf(*group.get_parent()) + " " + group.get_name();
}

bool IsLongOption(const std::string& argument)
{
    return argument.rfind("--", 0) == 0;
}

// The option the argument names ("--port", "--port=X", "-p", "-pX"), here
// or in a group it falls through to.
const CLI::Option* OptionNamed(const CLI::App& command, const std::string& argument)
{
    const std::string name = IsLongOption(argument) ? argument.substr(0, argument.find('=')) : argument.substr(0, 2);
    for (const CLI::App* at = &command; at != nullptr; at = at->get_parent()) {
        for (const CLI::Option* option : at->get_options()) {
            if (option->check_name(name)) {
                return option;
            }
        }
    }
    return nullptr;
}

} // namespace

std::optional<std::string> ClosestWord(const std::string& word, const std::vector<std::string>& known)
{
    const std::size_t limit = word.size() <= 4 ? 1 : 2;
    std::optional<std::string> closest;
    // Starting one above the limit lets the strict comparison below accept exactly the limit; on a
    // tie the earlier name stays.
    std::size_t closestDistance = limit + 1;
    for (const std::string& name : known) {
        if (!word.empty() && name.rfind(word, 0) == 0) {
            return name;
        }
        if (const std::size_t distance = EditDistance(word, name); distance < closestDistance) {
            closestDistance = distance;
            closest = name;
        }
    }
    return closest;
}

std::string CommandWordProblem(const CLI::App& tool, const std::vector<std::string>& arguments)
{
    const CLI::App* group = &tool;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") {
            break;
        }
        if (argument.size() > 1 && argument[0] == '-') {
            const CLI::Option* option = OptionNamed(*group, argument);
            const bool valueAttached
                = IsLongOption(argument) ? argument.find('=') != std::string::npos : argument.size() > 2;
            // A flag expects no items, so the word after it is still judged as a command; in
            // "--port X config", X is skipped.
            if (option != nullptr && option->get_items_expected_max() > 0 && !valueAttached) {
                ++i; // its value
            }
            continue;
        }
        const std::vector<std::string> names = CommandNames(*group);
        if (names.empty()) {
            return ""; // a command that runs: the rest are its own
        }
        const auto found = std::find(names.begin(), names.end(), argument);
        if (found == names.end()) {
            const std::optional<std::string> meant = ClosestWord(argument, names);
            // For a group, the tool's name and the space after it are cut from the path, so
            // "corvane config" gives "the config commands are".
            return "unknown command '" + argument + "'" + (meant ? " (did you mean '" + *meant + "'?)" : "") + "; the "
                + (group == &tool ? "" : PathOf(*group).substr(tool.get_name().size() + 1) + " ") + "commands are "
                + Joined(names, "and");
        }
        group = group->get_subcommand(argument);
    }
    // The words ran out or "--" ended them: a group reached here still lacks its command.
    const std::vector<std::string> names = CommandNames(*group);
    if (names.empty()) {
        return "";
    }
    return "'" + PathOf(*group) + "' needs a command: " + Joined(names, "or");
}

} // namespace corvane::cli
