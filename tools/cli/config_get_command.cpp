// corvane config get: the reader's configuration as the parameter panel shows it, or as JSON (a site
// profile); with several --port, or --all, every reader's, read at the same time.
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "tools/cli/auto_baud.h"
#include "tools/cli/command_support.h"
#include "tools/cli/configuration_text.h"
#include "tools/cli/port_argument.h"
#include "tools/cli/port_system.h"
#include "tools/cli/site_profile.h"

namespace corvane::cli {

namespace {

struct ConfigGetOptions {
    double timeoutSeconds = 3.0;
    bool json = false;
    bool all = false;
};

int RunConfigGetOne(const CommonOptions& common, const ConfigGetOptions& options)
{
    ReaderLink link;
    std::string displayName;
    CurrentConfigurationMessage configuration;
    int exitCode = 0;
    // Its stdout is the configuration: the port line goes to stderr.
    if (!OpenAndReadConfiguration(
            link, common, {false, stderr}, options.timeoutSeconds, displayName, configuration, exitCode)) {
        return exitCode;
    }
    // The fields a short report lacks would print as zeros the reader never had.
    if (std::string message; !IsComplete(configuration, message)) {
        return Fail(message + " on " + displayName);
    }
    // The speed it answered at is its line speed, which its report lacks.
    const std::string text = options.json ? ProfileJson(configuration, link.Session().Port().GetBaudRate())
                                          : ConfigurationLines(configuration);
    return PrintOut(text) ? 0 : 1;
}

struct Reader {
    std::string name;
    std::unique_ptr<ReaderLink> link; // null when the port did not open
};

// Ticks every open link until each has its configuration or the time is up.
void WaitForConfigurations(std::vector<Reader>& readers, double timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + Seconds(timeoutSeconds);
    for (;;) {
        bool waiting = false;
        for (Reader& reader : readers) {
            if (reader.link && !reader.link->LastConfiguration()) {
                reader.link->Tick();
                waiting = waiting || !reader.link->LastConfiguration();
            }
        }
        if (!waiting || std::chrono::steady_clock::now() >= deadline) {
            return;
        }
        std::this_thread::sleep_for(ReaderLink::kTick);
    }
}

// Every reader that answered, in the order named: a JSON array of objects that
// begin with "port", or a block of lines each that begins with "Port:". The
// others fail, each with its line on stderr.
int RunConfigGetMany(const CommonOptions& common, const ConfigGetOptions& options)
{
    if (options.all && !common.ports.empty()) {
        return UsageError("--all takes every USB serial adapter: give it without --port");
    }
    std::vector<std::string> names;
    std::string message;
    if (!ResolvePortArguments(common.ports, options.all, names, message)) {
        return Fail(message);
    }
    if (const std::string problem = SamePortProblem(names, options.all ? names : common.ports); !problem.empty()) {
        return UsageError(problem);
    }
    int exitCode = 0;
    std::vector<std::uint32_t> speeds;
    if (!ChooseSpeeds(
            common, names, options.all ? std::vector<std::string>() : common.ports, options.all, speeds, exitCode)) {
        return exitCode;
    }
    std::vector<Reader> readers;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        readers.push_back({name, std::make_unique<ReaderLink>()});
        if (!readers.back().link->Open(name, speeds[i], message)) {
            exitCode = Fail(OpenFailureText(message));
            readers.back().link.reset();
            continue;
        }
        std::fprintf(stderr, "%s\n", PortLine(name, DetailsOfPort(name)).c_str());
    }
    WaitForConfigurations(readers, options.timeoutSeconds);
    Json array = Json::array();
    std::string lines;
    for (const Reader& reader : readers) {
        if (!reader.link) {
            continue;
        }
        const auto& configuration = reader.link->LastConfiguration();
        if (!configuration) {
            exitCode = Fail(SilenceText(
                *reader.link, reader.name, reader.link->Session().GetOpenedBaudRate(), options.timeoutSeconds));
            continue;
        }
        if (!IsComplete(*configuration, message)) {
            exitCode = Fail(message + " on " + reader.name);
            continue;
        }
        Json object{{"port", reader.name}};
        object.update(ProfileObject(*configuration, reader.link->Session().Port().GetBaudRate()));
        array.push_back(object);
        lines += (lines.empty() ? "" : "\n") + ("Port: " + reader.name + "\n") + ConfigurationLines(*configuration);
    }
    return PrintOut(options.json ? JsonLine(array) : lines) ? exitCode : 1;
}

int RunConfigGet(const CommonOptions& common, const ConfigGetOptions& options)
{
    return options.all || common.ports.size() > 1 ? RunConfigGetMany(common, options)
                                                  : RunConfigGetOne(common, options);
}

} // namespace

Command AddConfigGetCommand(CLI::App& config, const CommonOptions& common)
{
    auto options = std::make_shared<ConfigGetOptions>();
    auto* get = config.add_subcommand("get", "Print the reader's configuration");
    get->add_flag("--json", options->json,
        "Print one JSON object, a site profile for config apply (an array of them, each with its port, for several "
        "readers)");
    get->add_flag("--all", options->all, "Every USB serial adapter's reader, each after its port's name");
    get->add_option("--timeout", options->timeoutSeconds, "Seconds to wait for the reader")->capture_default_str();
    return {get, [&common, options] { return RunConfigGet(common, *options); }, true, true};
}

} // namespace corvane::cli
