/*
 * Carries out the tool's commands: listing ports, reading or changing the reader's configuration,
 * sending the defaults, and printing card reads as they arrive. Apart from RunPorts, each Run
 * function opens a local ReaderLink through OpenLink, does its work over that link and returns the
 * process exit code, with results on stdout and failures on stderr. Changing the configuration
 * depends on its order: check the request, read the current settings, write the merged ones,
 * flush, then ask again. The one piece of shared state is the interrupt flag, which a signal
 * handler sets and RunMonitor polls.
 */
#include "tools/cli/commands.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <thread>

#include "reader/display_text.h"
#include "reader/parameter_ranges.h"
#include "support/debug_trace.h"
#include "tools/cli/configuration_text.h"
#include "tools/cli/port_argument.h"
#include "tools/cli/reader_link.h"

namespace corvane::cli {

namespace {

using std::chrono::milliseconds;

// Nothing here clears the flag, so once it is set a later RunMonitor in the same process would end
// before its first tick.
std::atomic<bool> interrupted{false};

// Only stores the flag, so the monitor loop ends by its own test and RunMonitor returns normally,
// destroying its link on the way out.
void OnInterrupt(int) { interrupted = true; }

// Returns the exit code so that a caller can report and leave in one statement.
int Fail(const std::string& message)
{
    std::fprintf(stderr, "corvane: %s\n", message.c_str());
    return 1;
}

// The cast drops any fraction of a millisecond: 2.5 gives 2500 ms, but 0.0005 gives 0.
milliseconds Seconds(double seconds) { return milliseconds(static_cast<std::int64_t>(seconds * 1000.0)); }

// Recognises the cause by the system's English wording inside the error text; a text with neither
// phrase is returned unchanged.
std::string OpenFailureText(const std::string& errorText)
{
    std::string text = errorText;
    if (text.find("Permission denied") != std::string::npos) {
        text += " Is the user in the 'dialout' group? (sudo usermod -aG dialout $USER, then log in again)";
    } else if (text.find("No such file or directory") != std::string::npos) {
        text += " ('corvane ports' lists the ports present)";
    }
    return text;
}

// Opens the reader's port; the failure has been reported when it returns false.
bool OpenLink(ReaderLink& link, const CommonOptions& common, std::string& displayName, int& exitCode)
{
    std::string message;
    // On success displayName holds the resolved port, which is the name opened below and the one
    // later messages show; exitCode is written only on failure.
    if (!ResolvePortArgument(common.port, displayName, message)) {
        exitCode = Fail(message);
        return false;
    }
    std::string errorText;
    if (!link.Open(displayName, common.baud, errorText)) {
        exitCode = Fail(OpenFailureText(errorText));
        return false;
    }
    return true;
}

std::string NoAnswerText(const std::string& displayName, std::uint32_t baud, double timeoutSeconds)
{
    char text[256];
    // snprintf cuts the text at 255 characters, so a very long port name shortens the message
    // rather than overrunning the buffer.
    std::snprintf(text, sizeof text, "no configuration from the reader on %s at %u baud within %g s", displayName.c_str(),
                  static_cast<unsigned>(baud), timeoutSeconds);
    return text;
}

// Checks a value against its field's range; fills the message when it is out of range.
bool InRange(ReaderParameter parameter, std::int64_t value, std::string& message)
{
    const ParameterRange& range = RangeOf(parameter);
    // Both limits are themselves allowed values.
    if (value >= range.minimum && value <= range.maximum) {
        return true;
    }
    std::string label(range.label);
    std::transform(label.begin(), label.end(), label.begin(), [](unsigned char c) { return std::tolower(c); });
    message = label + " " + std::to_string(value) + " is out of range (" + std::to_string(range.minimum) + " to " +
              std::to_string(range.maximum) + " " + std::string(range.unit) + ")";
    return false;
}

// The numeric fields are assigned before the mode and the speed are checked, so a false return can
// leave c partly changed and the caller must then discard it. Whether it succeeds depends on the
// changes alone, not on what c held before.
bool ApplyChanges(const ConfigChanges& changes, ReaderConfiguration& c, std::string& message)
{
    struct Change {
        ReaderParameter parameter;
        const std::optional<std::int64_t>& value;
    };
    const Change fields[] = {
        {ReaderParameter::RadioPower, changes.radioPower},     {ReaderParameter::TimedInterval, changes.timedInterval},
        {ReaderParameter::BufferPeriod, changes.bufferPeriod}, {ReaderParameter::PulseWidth, changes.pulseWidth},
        {ReaderParameter::PulsePeriod, changes.pulsePeriod},
    };
    // All numeric checks come before the casts below, which would silently wrap a value too large
    // for its field: 300 cast to eight bits becomes 44.
    for (const Change& field : fields) {
        if (field.value && !InRange(field.parameter, *field.value, message)) {
            return false;
        }
    }
    if (changes.radioPower) c.radioPower = static_cast<std::uint8_t>(*changes.radioPower);
    if (changes.timedInterval) c.timedInterval = static_cast<std::uint16_t>(*changes.timedInterval);
    if (changes.bufferPeriod) c.bufferPeriod = static_cast<std::uint8_t>(*changes.bufferPeriod);
    if (changes.pulseWidth) c.pulseWidth = static_cast<std::uint8_t>(*changes.pulseWidth);
    if (changes.pulsePeriod) c.pulsePeriod = static_cast<std::uint16_t>(*changes.pulsePeriod);
    if (changes.mode) {
        std::string mode = *changes.mode;
        // Upper-casing a copy makes "hid" and "HID" equal, while the error message still quotes
        // the word as typed.
        std::transform(mode.begin(), mode.end(), mode.begin(), [](unsigned char ch) { return std::toupper(ch); });
        if (mode != "ASCII" && mode != "HID") {
            message = "mode " + *changes.mode + " is not ASCII or HID";
            return false;
        }
        c.serialMode = mode == "HID" ? 2 : 1;
    }
    if (changes.readerBaud) {
        const auto* end = std::end(kReaderBaudRates);
        if (std::find(std::begin(kReaderBaudRates), end, *changes.readerBaud) == end) {
            // The speeds are written out by hand here, so a change to kReaderBaudRates has to be
            // repeated in this text.
            message = "reader baud rate " + std::to_string(*changes.readerBaud) +
                      " is not one of 57600, 38400, 19200, 14400, 9600";
            return false;
        }
        c.baudRate = *changes.readerBaud;
    }
    return true;
}

}  // namespace

// With no ports present it prints nothing and still returns 0.
int RunPorts()
{
    for (const std::string& port : SortedPorts()) {
        std::printf("%s\n", port.c_str());
    }
    return 0;
}

int RunConfigGet(const CommonOptions& common, double timeoutSeconds, bool json)
{
    ReaderLink link;
    std::string displayName;
    int exitCode = 0;
    if (!OpenLink(link, common, displayName, exitCode)) {
        return exitCode;
    }
    const auto configuration = link.WaitForConfiguration(Seconds(timeoutSeconds));
    if (!configuration) {
        return Fail(NoAnswerText(displayName, common.baud, timeoutSeconds));
    }
    const std::string text = json ? ConfigurationJson(*configuration) : ConfigurationLines(*configuration);
    std::fputs(text.c_str(), stdout);
    return 0;
}

int RunConfigSet(const CommonOptions& common, double timeoutSeconds, const ConfigChanges& changes)
{
    // A scratch configuration: it serves only to run the checks, and its values are never sent.
    ReaderConfiguration wanted;
    std::string message;
    if (!ApplyChanges(changes, wanted, message)) {  // range check before anything is opened
        return Fail(message);
    }
    ReaderLink link;
    std::string displayName;
    int exitCode = 0;
    if (!OpenLink(link, common, displayName, exitCode)) {
        return exitCode;
    }
    const auto current = link.WaitForConfiguration(Seconds(timeoutSeconds));
    if (!current) {
        return Fail(NoAnswerText(displayName, common.baud, timeoutSeconds));
    }
    // Starting from the reader's own settings keeps every field the user did not mention, since
    // the message carries a whole configuration.
    ReaderConfiguration configuration = current->GetConfiguration();
    // The speed defaults to the one the port is using now, so a different speed is sent only when
    // changes.readerBaud asks for it in the next step.
    configuration.baudRate = link.Session().Port().GetBaudRate();
    // The result can be ignored because these same changes already passed on the scratch copy.
    ApplyChanges(changes, configuration, message);
    link.Session().SendConfiguration(SetConfigurationMessage(configuration));
    // The write has to be out before the configuration is asked for again, and a failure here is
    // reported as a write failure rather than as silence.
    if (!link.Flush(Seconds(timeoutSeconds))) {
        return Fail("the configuration could not be written to " + displayName);
    }
    link.Session().RequestConfiguration();
    const auto confirmed = link.WaitForConfiguration(Seconds(timeoutSeconds));
    if (!confirmed) {
        // Names the speed the port has at this point rather than common.baud, which is only the
        // speed it was opened with.
        return Fail(NoAnswerText(displayName, link.Session().Port().GetBaudRate(), timeoutSeconds));
    }
    std::fputs(ConfigurationLines(*confirmed).c_str(), stdout);
    return 0;
}

int RunConfigDefaults(const CommonOptions& common)
{
    ReaderLink link;
    std::string displayName;
    int exitCode = 0;
    if (!OpenLink(link, common, displayName, exitCode)) {
        return exitCode;
    }
    // The session's own request goes out first; the defaults follow it.
    const SetConfigurationMessage message(250, 25, 1, 80, 1600, 2, 57600, 1);
    DebugTrace(true, "Set Default Parameters CRC should be:0x%04X on %u bytes.", message.GetCrc(),
               static_cast<unsigned>(message.GetPayloadLength()));
    DebugTraceBytes(true, "Set Default Parameters CRC should be:0x%04X on %u bytes.", message.GetPayloadLength(),
                    message.Payload(), message.GetCrc(), static_cast<unsigned>(message.GetPayloadLength()));
    link.Session().SendConfiguration(message);
    // This command takes no timeout option, so the wait for the write is fixed at three seconds.
    if (!link.Flush(milliseconds(3000))) {
        return Fail("the defaults could not be written to " + displayName);
    }
    // Says "sent" because nothing is read back: success here means that the flush completed, not
    // that the reader confirmed the values.
    std::printf("Defaults sent to %s.\n", displayName.c_str());
    return 0;
}

int RunMonitor(const CommonOptions& common, std::optional<std::uint64_t> count, std::optional<double> timeoutSeconds)
{
    ReaderLink link;
    std::string displayName;
    int exitCode = 0;
    if (!OpenLink(link, common, displayName, exitCode)) {
        return exitCode;
    }
    // Installed only after the port is open, so Ctrl-C while opening still has the effect it had
    // before.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    // Computed even without a timeout, but the loop consults it only when one was given. The
    // steady clock keeps a change of the system time from moving it.
    const auto deadline = std::chrono::steady_clock::now() + Seconds(timeoutSeconds.value_or(0));
    std::uint64_t reads = 0;
    // Without a count the loop has no limit on reads; a count of 0 ends it before the first tick.
    while (!interrupted && (!count || reads < *count)) {
        // Tested on every pass, including those after a card read, so a steady stream of cards
        // cannot hold off the timeout.
        if (timeoutSeconds && std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        if (const auto cardRead = link.Tick()) {
            // A read that yields no line is neither printed nor counted towards the limit.
            if (const auto line = CardReadLine(*cardRead)) {
                std::printf("%s\n", line->c_str());
                // Stdout is usually block-buffered when piped, so without the flush a program
                // reading the output would get the lines late.
                std::fflush(stdout);
                ++reads;
            }
            continue;  // the rest of a burst waits for the next tick, as in the app
        }
        // Reached only when a tick brought no card read; after a read the loop ticks again without
        // sleeping.
        std::this_thread::sleep_for(ReaderLink::kTick);
    }
    // Reaching the count, running out of time and being interrupted all count as success.
    return 0;
}

}  // namespace corvane::cli
