// corvane config apply: write a site profile to one reader or many at once, read each back, and say per
// reader whether it took the settings.
#include <cstdio>
#include <memory>

#include "tools/cli/command_support.h"
#include "tools/cli/configuration_apply.h"
#include "tools/cli/console.h"
#include "tools/cli/port_argument.h"
#include "tools/cli/port_system.h"
#include "tools/cli/site_profile.h"

namespace corvane::cli {

namespace {

using Result = ApplyOutcome::Result;

struct ConfigApplyOptions {
    std::string file;
    double timeoutSeconds = 3.0;
    bool json = false;
    bool all = false;
};

// The ports named, the default port, or every USB serial adapter; false
// with the failure reported. Without --port or --all it will not pick one
// of several adapters.
bool ChoosePorts(
    const CommonOptions& common, const ConfigApplyOptions& options, std::vector<std::string>& names, int& exitCode)
{
    if (options.all && !common.ports.empty()) {
        exitCode = UsageError("--all takes every USB serial adapter: give it without --port");
        return false;
    }
    if (!options.all && common.ports.empty()) {
        std::string name;
        if (!ChoosePort(common, {true, nullptr}, name, exitCode)) {
            return false;
        }
        names = {name};
        return true;
    }
    std::string message;
    if (!ResolvePortArguments(common.ports, options.all, names, message)) {
        exitCode = Fail(message);
        return false;
    }
    if (const std::string problem = SamePortProblem(names, options.all ? names : common.ports); !problem.empty()) {
        exitCode = UsageError(problem);
        return false;
    }
    return true;
}

std::string WaitText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

// Why a reader was not read back after the write, or not reached at all.
std::string FailureText(const ApplyOutcome& outcome, std::uint32_t baud, double timeoutSeconds)
{
    switch (outcome.result) {
    case Result::OpenFailed:
        return OpenFailureText(outcome.detail);
    case Result::NoAnswer:
        return NoAnswerText(outcome.port, baud, timeoutSeconds);
    case Result::HungUp:
        return HungUpText(
            outcome.port, outcome.written ? "its confirmation of the configuration" : "its configuration");
    case Result::Unwritable:
        return outcome.detail;
    case Result::WriteFailed:
        return "the configuration could not be written to " + outcome.port;
    case Result::NoConfirmation:
        return "the reader on " + outcome.port + " did not confirm the configuration: nothing heard at "
            + std::to_string(outcome.baudAfter) + " baud within " + WaitText(timeoutSeconds) + " s after writing it"
            + (outcome.baudAfter != outcome.baudBefore ? ", nor at " + std::to_string(outcome.baudBefore) : "");
    case Result::IncompleteConfirmation:
        return outcome.detail + " after the configuration was written";
    case Result::Taken:
    case Result::NotTaken:
        break;
    }
    return "";
}

// ", read back at its new line speed, 19200 baud: give --baud 19200 from now on"
std::string NewSpeedText(const ApplyOutcome& outcome)
{
    if (!outcome.readBack || outcome.baudAfter == outcome.baudBefore) {
        return "";
    }
    const std::string baud = std::to_string(outcome.baudAfter);
    return ", read back at its new line speed, " + baud + " baud: give --baud " + baud + " from now on";
}

// "COM34: taken", "COM35: did not take radio power (asked 20, reports 25)",
// "COM36: failed: ...".
std::string OutcomeLine(const ApplyOutcome& outcome, std::uint32_t baud, double timeoutSeconds)
{
    switch (outcome.result) {
    case Result::Taken:
        return outcome.port + ": taken" + NewSpeedText(outcome) + "\n";
    case Result::NotTaken:
        return outcome.port + ": did not take " + DifferencesText(outcome.differences) + NewSpeedText(outcome) + "\n";
    default:
        return outcome.port + ": failed: " + FailureText(outcome, baud, timeoutSeconds) + "\n";
    }
}

const char* ResultName(Result result)
{
    return result == Result::Taken ? "taken" : result == Result::NotTaken ? "not taken" : "failed";
}

// One object a reader: port, result, written, the fields it did not take,
// what it reports now (a profile, with the speed it answered at) or why
// it failed.
Json OutcomeObject(const ApplyOutcome& outcome, std::uint32_t baud, double timeoutSeconds)
{
    Json object{{"port", outcome.port}, {"result", ResultName(outcome.result)}, {"written", outcome.written}};
    Json fields = Json::array();
    for (const FieldDifference& d : outcome.differences) {
        fields.push_back(Json{{"field", d.key}, {"asked", d.asked}, {"readBack", d.reports}});
    }
    object["notTaken"] = fields;
    if (outcome.readBack) {
        object["readBack"] = ProfileObject(*outcome.readBack, outcome.baudAfter);
    } else {
        object["error"] = FailureText(outcome, baud, timeoutSeconds);
    }
    return object;
}

int RunConfigApply(const CommonOptions& common, const ConfigApplyOptions& options)
{
    ConfigurationRequest request;
    std::string message;
    // The whole profile is checked before any port is opened.
    if (!ReadProfile(options.file, request, message)) {
        return UsageError(message);
    }
    std::vector<std::string> names;
    int exitCode = 0;
    if (!ChoosePorts(common, options, names, exitCode)) {
        return exitCode;
    }
    for (const std::string& name : names) {
        ErrorOut(PortLine(name, DetailsOfPort(name)) + "\n"); // stdout is the report
    }
    const std::vector<ApplyOutcome> outcomes
        = ApplyConfigurationToEach(names, common.baud, request, Seconds(options.timeoutSeconds));
    std::string lines;
    Json report = Json::array();
    for (const ApplyOutcome& outcome : outcomes) {
        exitCode = outcome.result == Result::Taken ? exitCode : 1;
        lines += OutcomeLine(outcome, common.baud, options.timeoutSeconds);
        report.push_back(OutcomeObject(outcome, common.baud, options.timeoutSeconds));
    }
    return PrintOut(options.json ? JsonLine(report) : lines) ? exitCode : 1;
}

} // namespace

Command AddConfigApplyCommand(CLI::App& config, const CommonOptions& common)
{
    auto options = std::make_shared<ConfigApplyOptions>();
    auto* apply = config.add_subcommand("apply",
        "Write a site profile (a file of config get --json) to each reader named, at the same time, read each "
        "back and print a line per reader: taken, or the fields it did not take");
    apply->add_option("FILE", options->file, "The site profile")->required();
    apply->add_flag("--json", options->json,
        "Print the report as a JSON array: per reader port, result, written, notTaken, and readBack or error");
    apply->add_flag("--all", options->all, "Every USB serial adapter's reader");
    apply->add_option("--timeout", options->timeoutSeconds, "Seconds to wait for each answer")->capture_default_str();
    return {apply, [&common, options] { return RunConfigApply(common, *options); }, true};
}

} // namespace corvane::cli
