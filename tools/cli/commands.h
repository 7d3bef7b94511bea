// The subcommands of the corvane tool, one file each. Each Add...Command
// registers its subcommand and its options and returns the subcommand with
// the function that runs it; the function returns the process exit code:
// 0 success, 1 failure (one line on stderr), 2 usage error.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::cli {

// The options every subcommand shares (given before or after the subcommand).
struct CommonOptions {
    std::string port; // the first --port; empty when none was given
    std::vector<std::string> ports; // every --port, in order (more than one only where manyPorts)
    std::uint32_t baud = 57600;
    bool autoBaud = false; // --baud auto: the speed is found on each port (the commands that take it)
    bool trace = false;
    bool quiet = false; // -q: no progress on stderr
};

struct Command {
    Command(CLI::App* subcommand, std::function<int()> run, bool manyPorts = false, bool autoBaud = false)
        : subcommand(subcommand), run(std::move(run)), manyPorts(manyPorts), autoBaud(autoBaud)
    {
    }

    CLI::App* subcommand = nullptr;
    std::function<int()> run;
    bool manyPorts = false; // takes --port more than once
    bool autoBaud = false; // takes --baud auto
};

// Each registers one subcommand on its parent (the tool, or "config").
Command AddPortsCommand(CLI::App& app, const CommonOptions& common);
Command AddConfigGetCommand(CLI::App& config, const CommonOptions& common);
Command AddConfigSetCommand(CLI::App& config, const CommonOptions& common);
Command AddConfigDefaultsCommand(CLI::App& config, const CommonOptions& common);
Command AddMonitorCommand(CLI::App& app, const CommonOptions& common);
Command AddFlashCommand(CLI::App& app, const CommonOptions& common);
Command AddVerifyCommand(CLI::App& app, const CommonOptions& common);
Command AddReadCommand(CLI::App& app, const CommonOptions& common);
Command AddUnprotectCommand(CLI::App& app, const CommonOptions& common);
Command AddFindCommand(CLI::App& app, const CommonOptions& common);
Command AddConfigApplyCommand(CLI::App& config, const CommonOptions& common);

} // namespace corvane::cli
