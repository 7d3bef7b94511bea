// corvane config get: the reader's configuration as the parameter panel shows it, or as JSON.
#include <cstdio>
#include <memory>

#include "tools/cli/command_support.h"
#include "tools/cli/configuration_text.h"

namespace corvane::cli {

namespace {

struct ConfigGetOptions {
    double timeoutSeconds = 3.0;
    bool json = false;
};

int RunConfigGet(const CommonOptions& common, const ConfigGetOptions& options)
{
    ReaderLink link;
    std::string displayName;
    CurrentConfigurationMessage configuration;
    int exitCode = 0;
    if (!OpenAndReadConfiguration(link, common, options.timeoutSeconds, displayName, configuration, exitCode)) {
        return exitCode;
    }
    const std::string text = options.json ? ConfigurationJson(configuration) : ConfigurationLines(configuration);
    std::fputs(text.c_str(), stdout);
    return 0;
}

} // namespace

Command AddConfigGetCommand(CLI::App& config, const CommonOptions& common)
{
    auto options = std::make_shared<ConfigGetOptions>();
    auto* get = config.add_subcommand("get", "Print the reader's configuration");
    get->add_flag("--json", options->json, "Print one JSON object");
    get->add_option("--timeout", options->timeoutSeconds, "Seconds to wait for the reader")->capture_default_str();
    return {get, [&common, options] { return RunConfigGet(common, *options); }};
}

} // namespace corvane::cli
