/*
 * Takes a command into the reader's bootloader and back out. OpenPort sets the stop flag, speed
 * and pace on the session before the link opens; Connect then goes straight to the bootloader, or
 * waits for the firmware's configuration first and hands over. Two flags set on the way steer what
 * follows: applicationAnswered decides whether the firmware may be started again, handedOver
 * whether an interrupt calls for recovery advice. The ways out that leave the reader in its
 * bootloader can print a command line built from the options in force.
 */
#include "tools/cli/bootloader_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/cli/command_support.h"
#include "tools/cli/port_argument.h"

namespace corvane::cli {

namespace {

using std::chrono::milliseconds;

// RecoveryCommand leaves --baud out at this value, so it has to equal the speed used when --baud
// is not given.
constexpr std::uint32_t kDefaultBaud = 57600;
constexpr std::uint32_t kLowestBootBaud = 9600;
constexpr std::uint32_t kHighestBootBaud = 115200;

} // namespace

void AddBootloaderOptions(CLI::App& command, BootloaderOptions& options)
{
    command.add_option("--timeout", options.timeoutSeconds, "Seconds to wait for the reader's answers")
        ->capture_default_str();
    command.add_flag("--in-bootloader", options.inBootloader,
        "The reader's bootloader runs already (after a failed or interrupted update): connect to it directly "
        "without asking the reader's firmware first");
    command.add_flag("--fast", options.fast,
        "Leave out the pauses the protocol does not need: after each block, and the 5 s wait for the bootloader "
        "(start bytes go out until it answers, for up to 5 s)");
    command
        .add_option("--boot-baud", options.bootBaud,
            "Line speed for the bootloader, bit/s (it learns the speed from the start byte); 8E1")
        ->capture_default_str()
        ->check(CLI::Range(kLowestBootBaud, kHighestBootBaud));
}

std::string ShellWord(const std::string& word)
{
    // An empty word is not plain: unquoted it would vanish from the command line, so it comes back
    // as ''.
    const bool plain = !word.empty()
        && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                  "0123456789_./:=@%+-")
            == std::string::npos;
    if (plain) {
        return word;
    }
    std::string quoted = "'";
    for (char c : word) {
        // Nothing can be escaped inside single quotes, so a quote ends the string, adds an escaped
        // quote and starts a new string: a'b becomes 'a'\''b'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::optional<std::uint32_t> TestBootloaderStartPause()
{
    const char* value = std::getenv("CORVANE_TEST_BOOTLOADER_PAUSE_MS");
    // Five digits at most keep the value within 99999, so the conversion cannot overflow. The
    // digit check also turns away the signs and leading spaces that strtoul would accept.
    if (value == nullptr || *value == '\0' || std::strlen(value) > 5
        || std::strspn(value, "0123456789") != std::strlen(value)) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10));
}

BootloaderRun::BootloaderRun(const CommonOptions& common, const BootloaderOptions& options)
    : BootloaderRun(common, options, RunOutput::Standard(), nullptr)
{
}

BootloaderRun::BootloaderRun(const CommonOptions& common, const BootloaderOptions& options, RunOutput& output,
    const InterruptWatch& sharedInterrupt)
    : BootloaderRun(common, options, output, &sharedInterrupt)
{
}

// A null sharedInterrupt makes the run own its watch. ownInterrupt is declared before interrupt,
// so it exists when the reference is bound to it. The options, the output and a shared watch are
// held by reference and must outlive the run.
BootloaderRun::BootloaderRun(const CommonOptions& common, const BootloaderOptions& options, RunOutput& output,
    const InterruptWatch* sharedInterrupt)
    : common(common)
    , options(options)
    , output(output)
    , ownInterrupt(sharedInterrupt == nullptr ? std::make_unique<InterruptWatch>() : nullptr)
    , interrupt(sharedInterrupt != nullptr ? *sharedInterrupt : *ownInterrupt)
{
}

std::optional<int> BootloaderRun::OpenPort()
{
    session.SetStopFlag(&interrupt.Flag());
    session.SetBootloaderBaudRate(options.bootBaud);
    if (const auto pause = TestBootloaderStartPause()) {
        session.SetBootloaderStartPause(*pause);
    }
    session.SetFastUpdate(options.fast);
    std::string displayName;
    int exitCode = 0;
    std::optional<PortDetails> details;
    // With output given, stdout only selects output's standard stream for the port line; OpenLink
    // does not write to stdout directly.
    if (!OpenLink(link, common, {options.refuseToGuess, stdout, &output}, displayName, exitCode, &details)) {
        return exitCode;
    }
    recoveryPort = RecoveryPortArgument(common.port, details);
    return std::nullopt;
}

bool BootloaderRun::Connect(const Stm32Device*& device, Stm32BootloaderStatus& status)
{
    if (options.inBootloader) {
        // A bootloader waiting for its start byte must hear nothing else:
        // drop the configuration request that opening the port queued.
        ReaderMessage unsent;
        while (session.PopTransmitMessage(unsent)) { }
        output.Out(Formatted(
            "Connecting to the reader's bootloader at %u 8E1 ...\n", static_cast<unsigned>(options.bootBaud)));
        // Set before the call, because even a failed or interrupted connect may have reached the
        // reader; ReportInterrupt would otherwise say that it was not touched.
        handedOver = true;
        // A call that succeeds without naming a device counts as a failed connect, so callers may
        // use device after true.
        return session.ConnectToBootloader(device, status, errorText) && device != nullptr;
    }
    // Recorded before the hand-over, since this is the last moment the firmware can answer;
    // RestartIfItRan relies on it later.
    applicationAnswered = WaitForConfiguration().has_value();
    // Returning while handedOver is still false makes ConnectFailed skip the recovery advice.
    if (interrupt.Interrupted()) {
        return false;
    }
    // Silence does not end the run: the reader may be sitting in its bootloader already.
    if (!applicationAnswered) {
        output.Out(Formatted("The reader does not answer at %u baud; trying its bootloader anyway.\n",
            static_cast<unsigned>(common.baud)));
    }
    output.Out("Switching the reader to its bootloader ...\n");
    handedOver = true;
    return session.ConnectToReader(device, status, errorText) && device != nullptr;
}

int BootloaderRun::ConnectFailed(const std::string& command)
{
    // Read ahead of the disconnect, so the cause printed below is the one the connect left.
    const Stm32Failure failure = session.GetBootloaderFailure();
    session.DisconnectFromReader(false, errorText);
    if (interrupt.Interrupted()) {
        ReportInterrupt();
        if (handedOver) {
            PrintRecovery("If the reader stays in its bootloader", command);
        }
        return kInterruptedExit;
    }
    const std::string cause = failure.IsSet() ? ": " + failure.CauseText() : std::string();
    output.Err("corvane: Failed to connect to Corvane LX" + cause + ".\n");
    PrintRecovery("If the reader stays in its bootloader", command);
    return 1;
}

int BootloaderRun::RefuseUnchanged(const std::string& message, const char* lead, const std::string& command)
{
    output.Fail(message);
    // RestartIfItRan acts as well as answers: on false it has already dealt with the session, and
    // only the advice is still to be given.
    if (RestartIfItRan()) {
        output.Err("The reader runs its firmware again.\n");
    } else {
        PrintRecovery(lead, command);
    }
    return 1;
}

bool BootloaderRun::RestartIfItRan()
{
    // With --in-bootloader, Connect does not ask the firmware, so the flag stays false and the
    // reader is not restarted.
    if (!applicationAnswered) {
        LeaveInBootloader();
        return false;
    }
    session.DisconnectFromReader(true, errorText);
    return true;
}

void BootloaderRun::LeaveInBootloader()
{
    if (session.GetState() == ReaderState::ConnectedToBootloader) {
        session.DisconnectFromReader(false, errorText);
    }
}

void BootloaderRun::PrintRecovery(const char* lead, const std::string& command)
{
    wayBack = RecoveryCommand(command);
    output.Err(std::string(lead) + ", run:\n  " + wayBack + "\n");
}

// Options at their default are left out to keep the line short. For the command "verify fw.bin",
// port /dev/ttyUSB0 and 9600 baud it gives "corvane verify fw.bin --in-bootloader --port
// /dev/ttyUSB0 --baud 9600". The command goes in as it stands while the port is quoted here, so
// words in it that need quoting must come quoted.
std::string BootloaderRun::RecoveryCommand(const std::string& command) const
{
    std::string text = "corvane " + command + " --in-bootloader";
    if (!recoveryPort.empty()) {
        text += " --port " + ShellWord(recoveryPort);
    }
    if (common.baud != kDefaultBaud) {
        text += " --baud " + std::to_string(common.baud);
    }
    if (options.bootBaud != HalvernLxInterface::kBootloaderBaudRate) {
        text += " --boot-baud " + std::to_string(options.bootBaud);
    }
    if (options.fast) {
        text += " --fast";
    }
    return text;
}

void BootloaderRun::ReportInterrupt() const
{
    if (!handedOver) {
        output.Err("corvane: Interrupted; the reader was not touched.\n");
        return;
    }
    const Stm32Failure failure = session.GetBootloaderFailure();
    // No failure, or one in the connect step, means that the run got no further than connecting.
    // Past that, a failure caused by the interrupt itself names the step it cut short, and one
    // with another cause is reported in full, because it came first.
    if (!failure.IsSet() || failure.step == Stm32Step::Connect) {
        output.Err("corvane: Interrupted while connecting to the reader's bootloader.\n");
    } else if (failure.cause == Stm32Cause::Interrupted) {
        output.Err("corvane: Interrupted (" + failure.StepText() + ").\n");
    } else {
        output.Err("corvane: Interrupted after a failure: " + failure.Text() + ".\n");
    }
}

std::optional<CurrentConfigurationMessage> BootloaderRun::WaitForConfiguration()
{
    constexpr milliseconds kSlice{200};
    const auto deadline = std::chrono::steady_clock::now() + Seconds(options.timeoutSeconds);
    // The body runs at least once, so a timeout of 0 still takes a configuration that is ready.
    // The last slice shrinks to the time left, 70 ms instead of 200 for example, and the lower
    // bound of 0 covers a deadline that passes between the loop's test and this calculation.
    do {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (auto configuration = link.WaitForConfiguration(std::max(milliseconds(0), std::min(kSlice, left)))) {
            return configuration;
        }
    } while (!interrupt.Interrupted() && std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

} // namespace corvane::cli
