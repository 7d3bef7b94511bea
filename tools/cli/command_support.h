// What the subcommands share: failure lines, time conversion, the checks of
// the shared options, opening the reader's port with the failure explained,
// and writing a configuration that the reader then has to confirm.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "serial/port_details.h"
#include "tools/cli/commands.h"
#include "tools/cli/configuration_request.h"
#include "tools/cli/reader_link.h"
#include "tools/cli/run_output.h"

namespace corvane::cli {

constexpr int kUsageError = 2;

// The text with its carriage returns left out (the dialog's lines end in CR LF).
std::string WithLineFeeds(const std::string& text);

// Prints "corvane: <message>" on stderr and returns the failure exit code 1.
int Fail(const std::string& message);
// The same for a usage error: returns kUsageError.
int UsageError(const std::string& message);

std::chrono::milliseconds Seconds(double seconds);

// --baud takes only the speeds the reader can be set to.
CLI::Validator ReaderBaudRate();
// The same, or "auto".
CLI::Validator ReaderBaudRateOrAuto();
// Every --timeout of the tool, and of its subcommands, takes seconds from 0 on.
void CheckTimeouts(CLI::App& app);

// How a command that talks to one reader picks its port and says which it
// used.
struct PortChoice {
    // Without --port, refuse (usage error) when more than one USB serial
    // adapter is present rather than take the first: for the commands that
    // change the reader (config set, config defaults, flash, and every
    // command that comes to change it).
    bool refuseToGuess = false;
    // Where the "port: ..." line goes: stdout for a command whose output is
    // a report, stderr where stdout carries data.
    std::FILE* portLine = stdout;
    // Where the port line and the failures go instead, for one of several
    // runs at once; null for the standard streams.
    RunOutput* output = nullptr;
};

// The port --port names (or the default), under the choice's rule; false
// with the failure reported and exitCode set.
bool ChoosePort(const CommonOptions& common, const PortChoice& choice, std::string& portName, int& exitCode);

// Opens the reader's port named by --port and prints the port line; the
// failure has been reported when it returns false, and exitCode holds the
// code to exit with. details, when given, receives the port as listed.
bool OpenLink(ReaderLink& link, const CommonOptions& common, const PortChoice& choice, std::string& displayName,
    int& exitCode, std::optional<PortDetails>* details = nullptr);
// Opens the port and waits for the reader's configuration, reporting either failure.
bool OpenAndReadConfiguration(ReaderLink& link, const CommonOptions& common, const PortChoice& choice,
    double timeoutSeconds, std::string& displayName, CurrentConfigurationMessage& configuration, int& exitCode);

// Nothing heard at that speed: says so, with the usual causes (another
// speed, another port, a reader left in its bootloader) and what to try.
std::string NoAnswerText(const std::string& displayName, std::uint32_t baud, double timeoutSeconds);
// The line hung up (the adapter pulled, the reader gone) while the tool
// waited for what: says so.
std::string HungUpText(const std::string& displayName, const std::string& waitingFor);
// Why nothing came while waiting for the reader's configuration: a hang-up,
// or silence.
std::string SilenceText(ReaderLink& link, const std::string& displayName, std::uint32_t baud, double timeoutSeconds);

// Writes the text to standard output at once. False, with the failure
// reported on stderr (once), when it could not all be written: a full
// disk, a closed pipe.
bool PrintOut(const std::string& text);
// The exit code once the command has run: standard output is flushed, and
// any write to it that failed makes the code 1, with the failure on stderr.
int FinishStandardOutput(int exitCode);

// Writes the message, reads the configuration back and checks that the
// reader took every field of the request; prints what it then reports, and
// when the reader's line speed has changed, the speed and the --baud to use
// from now on. Returns the exit code.
int WriteAndConfirm(ReaderLink& link, const std::string& displayName, const SetConfigurationMessage& message,
    const ConfigurationRequest& request, double timeoutSeconds);

} // namespace corvane::cli
