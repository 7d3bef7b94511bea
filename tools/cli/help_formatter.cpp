/*
 * Lays out the tool's help pages by counting columns. Text is split at line feeds, each line is
 * wrapped on its own and the pieces are joined again. Options and subcommands both pass through
 * Entry, which puts the name at the left and the wrapped description at the formatter's column
 * width. For a normal page, make_help joins the sections in reading order and puts ToolOptions
 * between the command's own groups and its subcommands.
 */
#include "tools/cli/help_formatter.h"

#include <sstream>
#include <vector>

namespace corvane::cli {

namespace {

// Counts the bytes that start a character: "é" is two bytes in UTF-8, but its second has the form
// 10xxxxxx and is skipped, so it counts as 1.
std::size_t Columns(const std::string& text)
{
    std::size_t columns = 0;
    for (const char c : text) {
        columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0; // not a UTF-8 continuation byte
    }
    return columns;
}

// One line (no line feed) wrapped to width.
std::string WrapLine(const std::string& line, std::size_t width)
{
    const std::size_t indentEnd = line.find_first_not_of(' ');
    // A blank line or one that fits is returned untouched, inner runs of spaces included. Only a
    // line that must be wrapped has its words rejoined by single spaces.
    if (indentEnd == std::string::npos || Columns(line) <= width) {
        return line;
    }
    const std::string indent = line.substr(0, indentEnd);
    std::istringstream words(line.substr(indentEnd));
    std::string out;
    std::string current = indent;
    std::string word;
    while (words >> word) {
        const bool first = current.size() == indent.size();
        // The 1 is the space before the word. At width 10, "aaaa bbbb cc" first gives 4+1+4 = 9
        // and stays together, then 9+1+2 = 12 breaks before "cc". The first word never breaks, so
        // an overlong one leaves no empty line above it.
        if (!first && Columns(current) + 1 + Columns(word) > width) {
            out += current + "\n";
            current = indent;
        }
        current += (current.size() == indent.size() ? "" : " ") + word;
    }
    return out + current;
}

} // namespace

std::string WrapText(const std::string& text, std::size_t width)
{
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        out += WrapLine(text.substr(start, end == std::string::npos ? std::string::npos : end - start), width);
        // A text that ends in a line feed goes round once more with an empty last line, so its
        // final line feed is kept.
        if (end == std::string::npos) {
            return out;
        }
        out += "\n";
        start = end + 1;
    }
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const
{
    if (mode == CLI::AppFormatMode::Sub) {
        return make_expanded(app);
    }
    return make_description(app) + make_usage(app, name) + make_positionals(app) + make_groups(app, mode)
        + ToolOptions(app) + make_subcommands(app, mode) + "\n" + make_footer(app);
}

std::string HelpFormatter::make_option(const CLI::Option* option, bool isPositional) const
{
    return Entry(make_option_name(option, isPositional) + make_option_opts(option), make_option_desc(option));
}

std::string HelpFormatter::make_subcommand(const CLI::App* subcommand) const
{
    return Entry(subcommand->get_display_name(true), subcommand->get_description());
}

std::string HelpFormatter::make_description(const CLI::App* app) const
{
    const std::string description = app->get_description();
    return description.empty() ? std::string() : WrapText(description, kHelpWidth) + "\n";
}

std::string HelpFormatter::make_footer(const CLI::App* app) const
{
    const std::string footer = app->get_footer();
    return footer.empty() ? std::string() : WrapText(footer, kHelpWidth) + "\n";
}

std::string HelpFormatter::Entry(const std::string& name, const std::string& description) const
{
    const std::size_t column = get_column_width();
    std::string out = "  " + name;
    if (description.empty()) {
        return out + "\n";
    }
    const std::size_t used = Columns(out);
    // A name that reaches the column moves its description to the next line. With column 30, 13
    // used columns get 17 spaces, while 30 used get a line feed and 30 spaces. This choice also
    // keeps the unsigned subtraction from going below zero.
    out += used >= column ? "\n" + std::string(column, ' ') : std::string(column - used, ' ');
    // The column width must stay below kHelpWidth, because this difference is unsigned.
    const std::string wrapped = WrapText(description, kHelpWidth - column);
    for (const char c : wrapped) {
        out += c;
        if (c == '\n') {
            out += std::string(column, ' ');
        }
    }
    return out + "\n";
}

std::string HelpFormatter::ToolOptions(const CLI::App* app) const
{
    // The empty filter makes CLI11 return all subcommands defined; without an argument it would
    // return only those parsed.
    if (app->get_parent() == nullptr || !app->get_subcommands({}).empty()) {
        return "";
    }
    const CLI::App* tool = app;
    // A command may sit more than one level down: from "config get" this climbs through config to
    // the tool itself.
    while (tool->get_parent() != nullptr) {
        tool = tool->get_parent();
    }
    const std::vector<const CLI::Option*> options = tool->get_options([tool](const CLI::Option* option) {
        return option->nonpositional() && option != tool->get_help_ptr() && option != tool->get_version_ptr();
    });
    if (options.empty()) {
        return "";
    }
    return make_group("Options of the tool (before or after the command)", false, options);
}

} // namespace corvane::cli
