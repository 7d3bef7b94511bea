// corvane monitor: each card read as the log pane shows it, or as JSON
// lines or CSV, from one reader or several at once, also appended to a file.
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "reader/card_read.h"
#include "support/debug_trace.h"
#include "tools/cli/auto_baud.h"
#include "tools/cli/card_read_format.h"
#include "tools/cli/command_support.h"
#include "tools/cli/console.h"
#include "tools/cli/interrupt_watch.h"
#include "tools/cli/log_file.h"
#include "tools/cli/port_argument.h"
#include "tools/cli/port_system.h"
#include "tools/cli/silence_notice.h"
#include "tools/cli/watched_reader.h"

namespace corvane::cli {

namespace {

// A number other than SIGINT comes out as "SIGTERM". Summarize is the one caller, and Run gets
// there only once a signal has been caught.
const char* SignalName(int number)
{
    return number == SIGINT ? "SIGINT" : "SIGTERM";
}

// The parser writes into these fields through the bindings made in AddMonitorCommand. An unset
// count or timeout means that limit does not apply, which differs from 0: a count of 0 ends the
// monitor before its first pass over the readers.
struct MonitorOptions {
    std::optional<std::uint64_t> count;
    std::optional<double> timeoutSeconds;
    std::string format = "text";
    std::string output;
    bool all = false;
    bool keepGoing = false;
};

// Compares exact lower-case names, and a name it does not know falls through to text. The IsMember
// transform on --format has already turned "JSON" into "json" by the time this runs.
ReadFormat FormatOf(const std::string& name)
{
    if (name == "json") {
        return ReadFormat::Json;
    }
    return name == "csv" ? ReadFormat::Csv : ReadFormat::Text;
}

// One run of the command: Run calls Start once, then polls the readers in turn on this one thread
// until Done says stop. Start appends to the vectors, so an object serves a single Run. The bool
// methods return false to end the run at once, with exitCode already set to what Run must return.
class Monitor {
public:
    Monitor(const CommonOptions& common, const MonitorOptions& options)
        : common(common), options(options), format(FormatOf(options.format))
    {
    }

    int Run();

private:
    bool Start(int& exitCode);
    bool Emit(const std::string& line, int& exitCode);
    bool Show(WatchedReader& reader, const std::string& readerId, int& exitCode);
    bool Follow(WatchedReader& reader, int& exitCode);
    bool Done(std::chrono::steady_clock::time_point deadline, const InterruptWatch& interrupt) const;
    void Summarize(int signal) const;

    // Both are references, so the option objects have to outlive the monitor.
    const CommonOptions& common;
    const MonitorOptions& options;
    const ReadFormat format;
    // The same index means the same port in readers, silence and speeds; an entry added to or
    // removed from one must be matched in the others.
    std::vector<std::unique_ptr<WatchedReader>> readers;
    std::vector<SilenceNotice> silence; // one a reader
    std::vector<std::uint32_t> speeds; // one a reader
    LogFile log;
    bool several = false; // lines are tagged and lost readers opened again
    // Reads shown from all readers together, which --count is measured against; each reader keeps
    // its own count for the summary.
    std::uint64_t reads = 0;
};

// Resolves and opens every port, opens the log, prints the header.
bool Monitor::Start(int& exitCode)
{
    if (options.all && !common.ports.empty()) {
        exitCode = UsageError("--all takes every USB serial adapter: give it without --port");
        return false;
    }
    std::vector<std::string> names;
    std::string message;
    if (!ResolvePortArguments(common.ports, options.all, names, message)) {
        exitCode = Fail(message);
        return false;
    }
    // With --all no --port was typed, so the resolved names stand in for the arguments that the
    // message quotes.
    if (const std::string problem = SamePortProblem(names, options.all ? names : common.ports); !problem.empty()) {
        exitCode = UsageError(problem);
        return false;
    }
    // Opened before the speed search and before the readers, so a file that cannot be written ends
    // the run before a port is touched by either.
    if (!options.output.empty() && !log.Open(options.output, message)) {
        exitCode = Fail(message);
        return false;
    }
    // With --baud auto the search writes to each line; the monitor itself only listens.
    if (!ChooseSpeeds(
            common, names, options.all ? std::vector<std::string>() : common.ports, options.all, speeds, exitCode)) {
        return false;
    }
    // True for --all even when it finds a single adapter: its lines are tagged and the reader is
    // reopened just as with two.
    several = options.all || names.size() > 1;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        // Added before it is opened, so a reader that fails to open still holds its index and
        // takes part in the polling.
        readers.push_back(std::make_unique<WatchedReader>(name, speeds[i]));
        silence.emplace_back(SilenceNotice::Clock::now());
        const std::string portLine = PortLine(name, DetailsOfPort(name)); // while the device is surely there
        if (readers.back()->Open(message)) {
            ErrorOut(portLine + "\n"); // stdout is the reads
            continue;
        }
        // Without --all the first port that does not open ends the run, whether one or several
        // were named; --keep-going does not change that, as it covers readers lost later.
        if (!options.all) {
            exitCode = Fail(OpenFailureText(message));
            return false;
        }
        // One adapter busy with another program, or gone since the list was
        // made, does not keep the others from being watched.
        std::string text = OpenFailureText(message);
        // The sentence goes on after the reason, so a closing full stop is dropped: "busy."
        // becomes "busy; it is tried again ...".
        if (!text.empty() && text.back() == '.') {
            text.pop_back();
        }
        ErrorOut("corvane: " + text + "; it is tried again while the others are watched\n");
        readers.back()->TryAgainLater();
    }
    const std::string header = HeaderLine(format);
    // A file that already holds lines gets no second header when a later run appends to it.
    // Standard output is given the header in every run.
    if (!header.empty() && log.IsOpen() && log.WasEmpty() && !log.Append(header, message)) {
        exitCode = Fail(message);
        return false;
    }
    if (!PrintOut(header)) {
        exitCode = 1;
        return false;
    }
    return true;
}

// The file first: a line that was printed is already in the file.
bool Monitor::Emit(const std::string& line, int& exitCode)
{
    std::string errorText;
    if (log.IsOpen() && !log.Append(line, errorText)) {
        exitCode = Fail(errorText);
        return false;
    }
    if (!PrintOut(line)) {
        exitCode = 1; // a read the installer cannot see: stop at the first one
        return false;
    }
    return true;
}

// An id that does not decode is traced and skipped: it returns true, so the monitor goes on, and
// it does not count towards --count. A read is counted only after Emit has succeeded, so the
// totals hold no line that failed to go out.
bool Monitor::Show(WatchedReader& reader, const std::string& readerId, int& exitCode)
{
    const std::optional<CardRead> read = DecodeCardRead(readerId);
    if (!read) {
        DebugTraceBytes(
            true, "Received invalid Reader Id.", static_cast<std::uint32_t>(readerId.size()), readerId.data());
        return true;
    }
    const CardReadRecord record{std::chrono::system_clock::now(), reader.PortName(), readerId, *read};
    if (!Emit(RecordLine(format, record, several), exitCode)) {
        return false;
    }
    reader.CountRead();
    ++reads;
    return true;
}

// A reader that is lost ends the monitor, unless lost readers are opened
// again: with several readers, or when asked to keep going.
bool Monitor::Follow(WatchedReader& reader, int& exitCode)
{
    // Decided once for both uses: Watch is told whether to reopen, and a Lost event is either
    // final or just a notice.
    const bool reopen = several || options.keepGoing;
    const std::string& name = reader.PortName();
    switch (reader.Watch(reopen)) {
    case WatchedReader::Event::Lost:
        if (!reopen) {
            exitCode = Fail("lost the reader: " + name + " hung up (adapter unplugged or reader gone)");
            return false;
        }
        ErrorOut("corvane: lost the reader: " + name
            + " hung up (adapter unplugged or reader gone); it is opened again when it is back\n");
        break;
    case WatchedReader::Event::Back:
        ErrorOut("corvane: " + name + " is open" + (reader.WasOpenBefore() ? " again" : "") + "\n");
        break;
    case WatchedReader::Event::None:
        break;
    }
    return true;
}

// Asked between passes, not after each read. One pass can add a read from every reader, so the
// count is compared with >= because it may step over the exact number. The deadline means
// something only when a timeout was given.
bool Monitor::Done(std::chrono::steady_clock::time_point deadline, const InterruptWatch& interrupt) const
{
    return interrupt.Interrupted() || (options.count && reads >= *options.count)
        || (options.timeoutSeconds && std::chrono::steady_clock::now() >= deadline);
}

// Builds a list such as "COM3 4, COM5 0", with readers that had no reads included. It goes to
// standard error, which keeps JSON or CSV on standard output parseable.
void Monitor::Summarize(int signal) const
{
    std::string perPort;
    for (const auto& reader : readers) {
        perPort += (perPort.empty() ? "" : ", ") + reader->PortName() + " " + std::to_string(reader->Reads());
    }
    ErrorOut(std::string("corvane: stopped by ") + SignalName(signal) + "; card reads: " + perPort + "\n");
}

int Monitor::Run()
{
    const InterruptWatch interrupt; // Ctrl-C while the ports open ends the monitor as cleanly
    int exitCode = 0;
    if (!Start(exitCode)) {
        return exitCode;
    }
    // Set after Start, so the time spent on the speed search and on opening ports is not taken
    // from --timeout. Without a timeout the deadline is simply now, and Done ignores it.
    const auto deadline = std::chrono::steady_clock::now() + Seconds(options.timeoutSeconds.value_or(0));
    while (!Done(deadline, interrupt)) {
        bool busy = false; // a reader had a card read: the rest of its burst comes at once
        for (std::size_t i = 0; i < readers.size(); ++i) {
            WatchedReader* reader = readers[i].get();
            const std::string notice
                = silence[i].Check(reader->PortName(), speeds[i], reader->Heard(), SilenceNotice::Clock::now());
            if (!notice.empty()) {
                ErrorOut("corvane: " + notice + "\n");
            }
            // At most one id is taken from a reader per pass, so a busy reader does not hold up
            // the others. Follow runs only when there was none, so a read in hand is shown before
            // a loss is handled.
            if (const std::optional<std::string> readerId = reader->Tick()) {
                busy = true;
                if (!Show(*reader, *readerId, exitCode)) {
                    return exitCode;
                }
            } else if (!Follow(*reader, exitCode)) {
                return exitCode;
            }
        }
        // Sleeps only after a pass in which no reader had a read; otherwise the next pass starts
        // at once to fetch the rest of a burst.
        if (!busy) {
            std::this_thread::sleep_for(ReaderLink::kTick);
        }
    }
    // Only a signal brings the summary; reaching the count or the timeout ends without one. All
    // three return 0.
    if (interrupt.Interrupted()) {
        Summarize(interrupt.Signal());
    }
    return 0;
}

} // namespace

Command AddMonitorCommand(CLI::App& app, const CommonOptions& common)
{
    // Shared because the parser's bindings and the run callback use it after this function has
    // returned; the callback's copy keeps it alive. common is captured by reference and must live
    // as long as the command.
    auto options = std::make_shared<MonitorOptions>();
    auto* monitor = app.add_subcommand("monitor",
        "Print each card read as the log pane shows it, or as JSON or CSV; Ctrl-C or SIGTERM stops it and counts the "
        "reads per port on stderr");
    monitor->add_option("--count", options->count, "Stop after this many card reads");
    monitor->add_option("--timeout", options->timeoutSeconds, "Stop after this many seconds");
    monitor
        ->add_option("--format", options->format,
            "text: the log pane's lines; json: an object a line (time, port, mode, facilityCode, tagId, "
            "readerId, checksOk); csv: the same fields under a header")
        ->capture_default_str()
        ->transform(CLI::IsMember({"text", "json", "csv"}, CLI::ignore_case));
    monitor->add_option("--output", options->output,
        "Also append each line to this file, written as it is printed (CSV's header only into an empty file)");
    monitor->add_flag("--all", options->all,
        "Watch every USB serial adapter; lines are tagged by port and a reader that goes away is opened again "
        "when it is back");
    monitor->add_flag("--keep-going", options->keepGoing,
        "With one port: open a reader that goes away again when it is back, instead of ending");
    // The Monitor is built inside the callback, after parsing, because its constructor fixes the
    // format from the parsed option.
    return {monitor, [&common, options] { return Monitor(common, *options).Run(); }, true, true};
}

} // namespace corvane::cli
