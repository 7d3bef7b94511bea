// The tool's --help at a terminal's width: every line wraps at 80 columns,
// descriptions beside their options, and the help of each command also
// lists the options it takes from the tool (--port, --baud, --trace).
// CLI11's own formatter does not wrap, so this one does.
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>

namespace corvane::cli {

inline constexpr std::size_t kHelpWidth = 80;

// Each line of the text wrapped at spaces to at most width columns (a word
// longer than that stands alone); a wrapped line's continuation keeps the
// line's own indentation. Columns are counted in UTF-8 characters.
std::string WrapText(const std::string& text, std::size_t width);

class HelpFormatter : public CLI::Formatter {
public:
    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
    std::string make_option(const CLI::Option* option, bool isPositional) const override;
    std::string make_subcommand(const CLI::App* subcommand) const override;
    std::string make_description(const CLI::App* app) const override;
    std::string make_footer(const CLI::App* app) const override;

private:
    // "  NAME" and its description in the right-hand column, wrapped.
    std::string Entry(const std::string& name, const std::string& description) const;
    // For a command that runs (one without commands of its own): the tool's
    // options it takes.
    std::string ToolOptions(const CLI::App* app) const;
};

} // namespace corvane::cli
