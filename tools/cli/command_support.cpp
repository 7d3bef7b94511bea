/*
 * Holds what the commands share: checks on --baud and --timeout, the way from a port argument to
 * an open link, the texts for a silent or lost reader, and writing to standard output. OpenLink
 * settles the port, then the speed, then opens it, and OpenAndReadConfiguration builds on that; a
 * step that fails has reported it and set the exit code, so the caller only returns it. One flag
 * remembers the first failed write to standard output, and FinishStandardOutput turns it into a
 * failing exit code at the end.
 */
#include "tools/cli/command_support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tools/cli/auto_baud.h"
#include "tools/cli/configuration_text.h"
#include "tools/cli/console.h"
#include "tools/cli/port_argument.h"
#include "tools/cli/port_system.h"

namespace corvane::cli {

namespace {

// Keeps a time in milliseconds far from overflow: about 115 days.
constexpr long long kMostSeconds = 10000000;

// %g drops trailing zeros, so 3.0 reads "3" and 0.5 reads "0.5".
std::string SecondsText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

} // namespace

std::string WithLineFeeds(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // Every carriage return goes, not only one that stands before a line feed.
        if (c != '\r')
            out.push_back(c);
    }
    return out;
}

int Fail(const std::string& message)
{
    ErrorOut("corvane: " + message + "\n");
    return 1;
}

int UsageError(const std::string& message)
{
    ErrorOut("corvane: " + message + "\n");
    return kUsageError;
}

std::chrono::milliseconds Seconds(double seconds)
{
    // Fractions of a millisecond are cut off: 0.0015 s becomes 1 ms. The cast is defined only for
    // values that fit, which the range set by CheckTimeouts ensures for --timeout.
    return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0));
}

CLI::Validator ReaderBaudRate()
{
    return CLI::Validator(
        [](std::string& input) -> std::string {
            char* end = nullptr;
            const unsigned long long rate = std::strtoull(input.c_str(), &end, 10);
            // strtoull accepts a minus sign and wraps the number, so a leading one is refused
            // here. The range is tested before the cast, which would otherwise cut 4294976896 down
            // to 9600.
            if (!input.empty() && input[0] != '-' && *end == '\0' && rate <= UINT32_MAX
                && IsReaderBaudRate(static_cast<std::uint32_t>(rate))) {
                return {};
            }
            return input + " is not a speed the reader can be set to (" + ReaderBaudRatesText() + ")";
        },
        "BAUD");
}

CLI::Validator ReaderBaudRateOrAuto()
{
    return CLI::Validator(
        [](std::string& input) -> std::string {
            if (input == "auto") {
                return {};
            }
            const std::string problem = ReaderBaudRate()(input);
            // Relies on ReaderBaudRate's message ending in a closing parenthesis: it is cut off so
            // that "or auto" lands inside the list.
            return problem.empty() ? problem : problem.substr(0, problem.size() - 1) + ", or auto)";
        },
        "BAUD");
}

// Works on the options that exist when it is called, so it has to run after the commands have
// added theirs.
void CheckTimeouts(CLI::App& app)
{
    const CLI::Validator seconds(
        [](std::string& input) -> std::string {
            char* end = nullptr;
            const double value = std::strtod(input.c_str(), &end);
            // strtod also reads "inf" and "nan", which the finite test turns away; 0 is allowed.
            if (!input.empty() && *end == '\0' && std::isfinite(value) && value >= 0
                && value <= static_cast<double>(kMostSeconds)) {
                return {};
            }
            return input + " is not a time in seconds from 0 to " + std::to_string(kMostSeconds);
        },
        "SECONDS");
    if (CLI::Option* timeout = app.get_option_no_throw("--timeout")) {
        timeout->check(seconds);
    }
    // The empty filter yields all subcommands, where a call without an argument would give only
    // those parsed.
    for (CLI::App* subcommand : app.get_subcommands({})) {
        CheckTimeouts(*subcommand);
    }
}

bool ChoosePort(const CommonOptions& common, const PortChoice& choice, std::string& portName, int& exitCode)
{
    // A guess is needed only when neither --port nor the default names a port. With one adapter or
    // none, ResolvePortArgument still decides.
    if (common.port.empty() && DefaultPortArgument().empty() && choice.refuseToGuess) {
        if (const std::vector<std::string> adapters = UsbAdapterNames(); adapters.size() > 1) {
            exitCode = UsageError(SeveralAdaptersProblem(adapters));
            return false;
        }
    }
    std::string message;
    if (!ResolvePortArgument(common.port, portName, message)) {
        exitCode = choice.output != nullptr ? choice.output->Fail(message) : Fail(message);
        return false;
    }
    return true;
}

bool OpenLink(ReaderLink& link, const CommonOptions& common, const PortChoice& choice, std::string& displayName,
    int& exitCode, std::optional<PortDetails>* details)
{
    std::uint32_t baud = common.baud;
    // The port comes first because the search for a speed needs its resolved name. Whichever step
    // fails has set exitCode, and the second does not run after the first has failed.
    if (!ChoosePort(common, choice, displayName, exitCode)
        || !ChooseSpeed(common, displayName, common.port, baud, exitCode)) {
        return false;
    }
    std::string errorText;
    if (!link.Open(displayName, baud, errorText)) {
        const std::string text = OpenFailureText(errorText);
        exitCode = choice.output != nullptr ? choice.output->Fail(text) : Fail(text);
        return false;
    }
    const std::optional<PortDetails> listed = DetailsOfPort(displayName);
    if (choice.output != nullptr && choice.portLine != nullptr) {
        const std::string line = PortLine(displayName, listed) + "\n";
        // Here portLine only tells which of output's two streams is meant.
        choice.portLine == stderr ? choice.output->Err(line) : choice.output->Out(line);
    } else if (choice.portLine != nullptr) {
        std::fprintf(choice.portLine, "%s\n", PortLine(displayName, listed).c_str());
        // Flushed at once, so the line is out before any wait for the reader begins.
        std::fflush(choice.portLine);
    }
    if (details != nullptr) {
        *details = listed;
    }
    return true;
}

bool OpenAndReadConfiguration(ReaderLink& link, const CommonOptions& common, const PortChoice& choice,
    double timeoutSeconds, std::string& displayName, CurrentConfigurationMessage& configuration, int& exitCode)
{
    if (!OpenLink(link, common, choice, displayName, exitCode)) {
        return false;
    }
    const auto received = link.WaitForConfiguration(Seconds(timeoutSeconds));
    if (!received) {
        // The speed is asked of the session, because with --baud auto the port may have been
        // opened at another speed than common.baud.
        exitCode = Fail(SilenceText(link, displayName, link.Session().GetOpenedBaudRate(), timeoutSeconds));
        return false;
    }
    configuration = *received;
    return true;
}

std::string NoAnswerText(const std::string& displayName, std::uint32_t baud, double timeoutSeconds)
{
    // Picks the first speed that differs from the one just tried, so the example does not suggest
    // the same again. It is dereferenced below without a test, so the table must hold at least two
    // different speeds.
    const auto* other = std::find_if(
        std::begin(kReaderBaudRates), std::end(kReaderBaudRates), [baud](std::uint32_t rate) { return rate != baud; });
    return "no configuration from the reader on " + displayName + " at " + std::to_string(baud) + " baud within "
        + SecondsText(timeoutSeconds) + " s. Is it set to another speed? It can be set to "
        + ReaderBaudRatesText(" or ") + " baud: try another with --baud, e.g. --baud " + std::to_string(*other)
        + ". Is it on another port? 'corvane ports' lists them. Was it left in its bootloader by an update that did "
          "not finish? Then write its firmware again with: corvane flash FILE --in-bootloader";
}

std::string HungUpText(const std::string& displayName, const std::string& waitingFor)
{
    return "lost the reader: " + displayName + " hung up (adapter unplugged or reader gone) while waiting for "
        + waitingFor;
}

std::string SilenceText(ReaderLink& link, const std::string& displayName, std::uint32_t baud, double timeoutSeconds)
{
    // A closed port tells a lost adapter from a reader that is merely silent, where advice about
    // speeds would mislead.
    if (!link.Session().IsPortOpen()) {
        return HungUpText(displayName, "its configuration");
    }
    return NoAnswerText(displayName, baud, timeoutSeconds);
}

namespace {

bool outputFailed = false; // a write to standard output failed and has been reported

void ReportOutputFailure(int error)
{
    // One failure is reported once, however many writes follow it.
    if (!outputFailed) {
        outputFailed = true;
        Fail(std::string("cannot write to standard output: ") + std::strerror(error));
    }
}

} // namespace

bool PrintOut(const std::string& text)
{
    if (outputFailed) {
        return false;
    }
    // Cleared so that an older error is not reported as the cause; EIO stands in when the library
    // sets none.
    errno = 0;
    // fwrite may only fill the buffer; the flush brings out an error such as a full disk while it
    // can still be tied to this text.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        ReportOutputFailure(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

int FinishStandardOutput(int exitCode)
{
    errno = 0;
    // ferror also catches earlier writes that went to stdout without PrintOut, such as the port
    // line in OpenLink.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        ReportOutputFailure(errno != 0 ? errno : EIO);
    }
    // A failed write outranks the command's own result: 0 and 130 both become 1.
    return outputFailed ? 1 : exitCode;
}

int WriteAndConfirm(ReaderLink& link, const std::string& displayName, const SetConfigurationMessage& message,
    const ConfigurationRequest& request, double timeoutSeconds)
{
    HalvernLxInterface& session = link.Session();
    // Taken before sending, because the session's port may be at the new speed by the time it is
    // compared below.
    const std::uint32_t baudBefore = session.Port().GetBaudRate();
    session.SendConfiguration(message);
    if (!link.Flush(Seconds(timeoutSeconds))) {
        return Fail("the configuration could not be written to " + displayName);
    }
    // The configuration is asked back, so success rests on what the reader reports and not on the
    // write having gone out.
    session.RequestConfiguration();
    const auto confirmed = link.WaitForConfiguration(Seconds(timeoutSeconds));
    // Tested before plain silence, which would otherwise hide that the port is gone.
    if (!confirmed && !session.IsPortOpen()) {
        return Fail(HungUpText(displayName, "its confirmation of the configuration"));
    }
    if (!confirmed) {
        return Fail("the reader on " + displayName + " did not confirm the configuration: nothing heard at "
            + std::to_string(session.Port().GetBaudRate()) + " baud within " + SecondsText(timeoutSeconds)
            + " s after writing it");
    }
    std::string text;
    // An incomplete answer is refused before the comparison, which needs the values the reader
    // reports; text then says what is wrong.
    if (!IsComplete(*confirmed, text)) {
        return Fail(text + " after the configuration was written");
    }
    const std::string differences = Differences(request, *confirmed);
    if (!differences.empty()) {
        return Fail("the reader did not take the configuration: " + differences);
    }
    bool written = PrintOut(ConfigurationLines(*confirmed));
    if (const std::uint32_t baud = session.Port().GetBaudRate(); baud != baudBefore) {
        // Skipped once the first write has failed, since nothing more would come out.
        written = written && PrintOut("The reader's line speed is now " + std::to_string(baud) + " baud: give --baud "
            + std::to_string(baud) + " from now on.\n");
    }
    // Returns 1 when the output failed, even though the reader has taken the configuration by
    // then.
    return written ? 0 : 1;
}

} // namespace corvane::cli
