// corvane-reader-sim: a simulated reader on a pseudo-terminal, registered in
// the port map as "USB Serial Port (COM<N>)" so the setup tool finds it; it
// holds the entry's lock while it runs, so an entry it leaves behind when
// killed no longer counts. It runs until SIGINT or SIGTERM whatever its
// standard input is; a terminal there (or a --commands file, for scripts)
// takes the commands of sim_command.h, and "quit" or the terminal's end of
// input end it too. Each end removes its map entries, as does the bootloader
// dropping its line (a fault on request).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "flasher/stm32_device.h"
#include "serial/port_map.h"
#include "support/version.h"
#include "tools/sim/reader_simulator.h"
#include "tools/sim/sim_command.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kFirstSimulatorCom = 200;
// Exit status for a bad command line; failures after the options are accepted return 1.
constexpr int kUsageError = 2;
constexpr int kRegisterAttempts = 20;  // other simulators taking free numbers at the same moment

constexpr const char* kHelpFooter
    = "It prints the display name of its port, then runs until SIGINT (Ctrl-C) or\n"
      "SIGTERM comes, whatever its standard input is; then it removes its port-map\n"
      "entry.\n"
      "\n"
      "Commands, one a line, on standard input when it is a terminal (\"quit\" or the\n"
      "end of input, Ctrl-D, also end it), or in the --commands file (\"quit\" ends it):\n";

// "1.5" as major 1, minor 5.
bool ParseVersion(const std::string& text, std::uint8_t& major, std::uint8_t& minor)
{
    unsigned a = 0;
    unsigned b = 0;
    char tail = 0;
    // The extra %c catches trailing text: "1.5" converts two items and passes, "1.5x" converts
    // three and "1" only one, so both fail. The outputs are written only on success.
    if (std::sscanf(text.c_str(), "%u.%u%c", &a, &b, &tail) != 2 || a > 255 || b > 255) {
        return false;
    }
    major = static_cast<std::uint8_t>(a);
    minor = static_cast<std::uint8_t>(b);
    return true;
}

// A number in C notation (0x1234, 4660), within maximum.
bool ParseUnsigned(const std::string& text, unsigned long maximum, unsigned long& value)
{
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an old error would
    // otherwise be taken for an overflow here.
    errno = 0;
    // Base 0 takes the base from the prefix: "0x10" is 16, "10" is 10, and "010" is octal, 8.
    value = std::strtoul(text.c_str(), &end, 0);
    // Empty text would otherwise pass as 0, since the end pointer then rests on the terminator. A
    // leading minus is refused because strtoul accepts it and wraps the value round. The output is
    // written even when the result is false, so callers use it only after true.
    return !text.empty() && errno == 0 && *end == '\0' && value <= maximum && text[0] != '-';
}

// The options as typed, with the defaults that hold when an option is absent. Versions, CRC,
// product ids and preloads stay text here; BuildOptions and BuildBootloaderOptions convert them
// and report bad values.
struct CommandLine {
    std::uint32_t com = 0;  // 0: the first free number from 200
    std::uint32_t cardEveryMs = 0;
    std::string firmwareVersion = "1.5";
    std::string firmwareCrc = "0x1234";
    std::string rfVersion = "2.3";
    bool flag = false;
    std::uint32_t baud = 57600;
    std::string mode = "ascii"; // lower case once parsed
    std::string commands; // a file (a FIFO) to take commands from; empty: a terminal on standard input
    bool pace = false;
    // Faults of the application.
    bool ignoreSetConfiguration = false;
    std::string keepSetting = "none";
    // The full length means no fault; --short-configuration accepts only smaller values.
    std::uint16_t configurationPayload = kCurrentConfigurationPayloadLength;
    bool streamNoise = false;
    std::uint32_t hangUpInCardRead = 0;
    bool startInBootloader = false;
    // The bootloader.
    std::string chip = "0x435";
    std::string erase = "extended";
    bool noStretch = false;
    bool checksumCommand = false;
    std::string bootloaderVersion = "0x31";
    // Faults: 0 is off.
    std::uint32_t nackWrite = 0;
    std::uint32_t nackWriteRepeat = 1;
    std::uint32_t corruptRead = 0;
    bool corruptEveryRead = false;
    std::uint32_t nackReadFrom = 0;
    std::uint32_t silentStarts = 0;
    std::uint32_t busyCommand = 0;
    std::string reportPid;
    std::uint32_t vanishAfterWrites = 0;
    std::uint32_t lateReplyMs = 0;
    std::uint32_t lateShare = 10;
    std::uint32_t lateFrom = 0;
    std::uint32_t lateCount = 0;
    bool readProtected = false;
    std::vector<std::string> preload; // FILE@ADDRESS
};

// Binds each option to a field of the command line. CLI11 keeps references to those fields and
// writes them during parse, so the CommandLine object must still exist at that point.
void AddOptions(CLI::App& app, CommandLine& line)
{
    app.add_option("--com", line.com, "COM number to register (default: first free from 200)")
        ->check(CLI::Range(1u, 9999u));
    app.add_option("--card-every", line.cardEveryMs, "send a card read every so many milliseconds")
        ->check(CLI::Range(1u, 3600000u));
    app.add_option("--firmware-version", line.firmwareVersion, "firmware version reported, major.minor");
    app.add_option("--firmware-crc", line.firmwareCrc, "firmware CRC reported");
    app.add_option("--rf-version", line.rfVersion, "RF module version reported, major.minor");
    app.add_flag("--flag", line.flag, "report the flag byte set");
    app.add_option("--baud", line.baud, "the reader's line speed at start")->check(CLI::Range(50u, 4000000u));
    // The transform replaces what was typed by the spelling in the list, so "HID" is stored as
    // "hid" and the plain comparison in BuildOptions works. The --erase option uses a check
    // instead, which leaves the text alone and is case-sensitive.
    app.add_option("--mode", line.mode, "card-data mode at start, ascii or hid (any case)")
        ->transform(CLI::IsMember({"ascii", "hid"}, CLI::ignore_case));
    app.add_flag("--pace", line.pace, "send at the line's byte time");
    app.add_option("--commands", line.commands,
        "take the commands from this file (a FIFO scripts write to)");
    app.add_flag("--ignore-set-configuration", line.ignoreSetConfiguration,
        "fault: take Set Configuration frames and change nothing");
    // These names must match the table in SettingNamed: a name accepted here but absent there
    // would silently become no fault.
    app.add_option("--keep-setting", line.keepSetting,
           "fault: take Set Configuration frames but keep this setting: radio-power, timed-interval, buffer-period, "
           "pulse-width, pulse-period, mode or baud")
        ->transform(CLI::IsMember({"none", "radio-power", "timed-interval", "buffer-period", "pulse-width",
                                      "pulse-period", "mode", "baud"},
            CLI::ignore_case));
    app.add_option("--short-configuration", line.configurationPayload,
           "fault: send only this many payload bytes of the Current Configuration")
        ->check(CLI::Range(0, kCurrentConfigurationPayloadLength - 1));
    app.add_flag("--stream-noise", line.streamNoise, "fault: send bytes the host ignores, without a pause");
    app.add_option("--hang-up-in-card", line.hangUpInCardRead,
        "fault: drop the line halfway through this card read (1 is the first)");
    app.add_flag("--start-in-bootloader", line.startInBootloader,
        "start in the bootloader, waiting for a start byte at any speed up to 115200 (8E1), as after a failed "
        "update");

    app.add_option("--chip", line.chip, "product id of the bootloader's chip in the device table");
    app.add_option("--erase", line.erase, "erase command the bootloader offers")
        ->check(CLI::IsMember({"legacy", "extended"}));
    app.add_flag("--no-stretch", line.noStretch, "also offer the no-stretch command codes");
    app.add_flag("--checksum-command", line.checksumCommand, "also offer Get Checksum (0xA1)");
    app.add_option("--bootloader-version", line.bootloaderVersion, "bootloader version byte");
    app.add_option("--nack-write", line.nackWrite, "fault: NACK this write block (1 = the first)");
    app.add_option("--nack-write-repeat", line.nackWriteRepeat, "fault: NACK this many write blocks in a row")
        ->check(CLI::Range(1u, 1000000u));
    app.add_option("--corrupt-read", line.corruptRead, "fault: corrupt one byte of this read reply");
    app.add_flag("--corrupt-every-read", line.corruptEveryRead, "fault: corrupt one byte of every read reply");
    app.add_option("--nack-read-from", line.nackReadFrom,
        "fault: NACK the address of this read (1 = the first) and of every one after it");
    app.add_option("--silent-starts", line.silentStarts, "fault: leave this many start bytes unanswered");
    app.add_option("--busy-command", line.busyCommand, "fault: answer this command with BUSY");
    app.add_option("--report-pid", line.reportPid, "fault: report this product id to Get ID");
    app.add_option("--vanish-after-writes", line.vanishAfterWrites, "fault: drop the line after this many write blocks");
    app.add_option("--late-replies", line.lateReplyMs,
        "fault: hold bootloader replies back this many milliseconds (one in --late-share), as a slow adapter does");
    app.add_option("--late-share", line.lateShare, "fault: one bootloader reply in this many is late (at random, or every one with --late-from)")
        ->check(CLI::Range(1u, 1000000u))
        ->capture_default_str();
    app.add_option("--late-from", line.lateFrom, "fault: the first late reply is this one, then every --late-share-th");
    app.add_option("--late-count", line.lateCount, "fault: this many late replies in all (default: no end)");
    app.add_flag("--read-protected", line.readProtected,
        "the chip's read-out protection is on: memory commands are refused until Readout Unprotect");
    app.add_option("--preload", line.preload,
        "FILE@ADDRESS: the file's bytes in the flash from ADDRESS on at start (a resident boot loader, an older "
        "firmware); may be given more than once");
}

// "FILE@ADDRESS" as the file's bytes at the address, within the chip's flash.
bool ParsePreload(const std::string& text, const Stm32Device& device, FlashPreload& preload)
{
    const std::size_t at = text.rfind('@');
    unsigned long address = 0;
    if (at == std::string::npos || !ParseUnsigned(text.substr(at + 1), 0xFFFFFFFFul, address)) {
        std::cerr << "--preload: not FILE@ADDRESS: " << text << "\n";
        return false;
    }
    std::ifstream file(text.substr(0, at), std::ios::binary);
    if (!file) {
        std::cerr << "--preload: cannot read " << text.substr(0, at) << "\n";
        return false;
    }
    preload.address = static_cast<std::uint32_t>(address);
    preload.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // The whole file must fit, so this test has to follow the read. flashEnd is exclusive: in a
    // flash from 0x08000000 to 0x08020000, 256 bytes at 0x0801FF00 end exactly at the limit and
    // are accepted, while one more byte is refused. An empty file is an error too.
    if (preload.bytes.empty() || address < device.flashStart
        || address + preload.bytes.size() > std::uint64_t{device.flashEnd}) {
        std::cerr << "--preload: " << text << " does not lie within the chip's flash\n";
        return false;
    }
    return true;
}

// Converts the bootloader's part of the command line. It stops at the first bad value, leaving the
// options partly filled, so the caller must not use them after false. The chip comes first because
// the preloads are checked against its flash range.
bool BuildBootloaderOptions(const CommandLine& line, BootloaderOptions& options)
{
    unsigned long value = 0;
    // Requiring a table entry here is what lets the preload loop below dereference FindDevice
    // without a test of its own.
    if (!ParseUnsigned(line.chip, 0xFFFF, value) || FindDevice(static_cast<std::uint16_t>(value)) == nullptr) {
        std::cerr << "--chip: not a product id of the device table: " << line.chip << "\n";
        return false;
    }
    options.chipId = static_cast<std::uint16_t>(value);
    if (!ParseUnsigned(line.bootloaderVersion, 0xFF, value)) {
        std::cerr << "--bootloader-version: not a byte: " << line.bootloaderVersion << "\n";
        return false;
    }
    options.version = static_cast<std::uint8_t>(value);
    options.erase = line.erase == "legacy" ? EraseCommand::Legacy : EraseCommand::Extended;
    options.noStretch = line.noStretch;
    options.checksumCommand = line.checksumCommand;
    BootloaderFaults& faults = options.faults;
    faults.nackWrite = line.nackWrite;
    faults.nackWriteRepeat = line.nackWriteRepeat;
    faults.corruptRead = line.corruptRead;
    faults.corruptEveryRead = line.corruptEveryRead;
    faults.nackReadFrom = line.nackReadFrom;
    faults.silentStarts = line.silentStarts;
    faults.busyCommand = line.busyCommand;
    faults.vanishAfterWrites = line.vanishAfterWrites;
    faults.lateReplyMs = line.lateReplyMs;
    faults.lateShare = line.lateShare;
    faults.lateFrom = line.lateFrom;
    faults.lateCount = line.lateCount;
    options.readProtected = line.readProtected;
    // Without the option the field keeps its default, so the text is parsed only when something
    // was given.
    if (!line.reportPid.empty()) {
        if (!ParseUnsigned(line.reportPid, 0xFFFF, value)) {
            std::cerr << "--report-pid: not a 16-bit number: " << line.reportPid << "\n";
            return false;
        }
        faults.reportedProductId = static_cast<std::uint16_t>(value);
    }
    // Preloads keep their command-line order. The first one that fails ends the conversion, after
    // ParsePreload has printed the reason.
    for (const std::string& text : line.preload) {
        FlashPreload preload;
        if (!ParsePreload(text, *FindDevice(options.chipId), preload)) {
            return false;
        }
        options.preload.push_back(std::move(preload));
    }
    return true;
}

// A name of --keep-setting, already checked, as the setting.
ConfigurationSetting SettingNamed(const std::string& name)
{
    constexpr std::pair<std::string_view, ConfigurationSetting> kNames[] = {
        {"radio-power", ConfigurationSetting::RadioPower},
        {"timed-interval", ConfigurationSetting::TimedInterval},
        {"buffer-period", ConfigurationSetting::BufferPeriod},
        {"pulse-width", ConfigurationSetting::PulseWidth},
        {"pulse-period", ConfigurationSetting::PulsePeriod},
        {"mode", ConfigurationSetting::SerialMode},
        {"baud", ConfigurationSetting::BaudRate},
    };
    for (const auto& [text, setting] : kNames) {
        if (text == name) {
            return setting;
        }
    }
    // "none", the default, is not in the table and ends here.
    return ConfigurationSetting::None;
}

// Converts the parsed command line; false (with a message) on a bad value.
bool BuildOptions(const CommandLine& line, ReaderSimulatorOptions& options)
{
    unsigned long crc = 0;
    if (!ParseVersion(line.firmwareVersion, options.identity.firmwareMajor, options.identity.firmwareMinor) ||
        !ParseVersion(line.rfVersion, options.identity.rfMajor, options.identity.rfMinor)) {
        std::cerr << "versions are written major.minor, e.g. 1.5\n";
        return false;
    }
    if (!ParseUnsigned(line.firmwareCrc, 0xFFFFFFFFul, crc)) {
        std::cerr << "--firmware-crc: not a 32-bit number: " << line.firmwareCrc << "\n";
        return false;
    }
    options.identity.firmwareCrc = static_cast<std::uint32_t>(crc);
    options.identity.flag = line.flag;
    options.configuration.baudRate = line.baud;
    options.configuration.serialMode = line.mode == "hid" ? 2 : 1;
    options.pace = line.pace;
    options.application.ignoreSetConfiguration = line.ignoreSetConfiguration;
    options.application.keepSetting = SettingNamed(line.keepSetting);
    options.application.configurationPayload = line.configurationPayload;
    options.application.streamNoise = line.streamNoise;
    options.application.hangUpInCardRead = line.hangUpInCardRead;
    options.startInBootloader = line.startInBootloader;
    // The low 32 bits of the clock count give each run its own seed, so the simulator's random
    // choices are not meant to repeat from run to run.
    options.randomSeed = static_cast<std::uint32_t>(Clock::now().time_since_epoch().count());
    return BuildBootloaderOptions(line, options.bootloader);
}

// What a read of the command input led to: go on, stop the program, or nothing more will come from
// this descriptor. RunLoop decides whether the last one also stops the program.
enum class Input { More, Quit, Ended };

// Collects the command input and executes each complete line.
Input ReadCommands(int fd, std::string& pending, ReaderSimulator& simulator)
{
    char buffer[512];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count <= 0) {
        // An interrupted call, or a non-blocking descriptor with nothing to read, is no end of
        // input. A count of 0 or any other error is.
        return count < 0 && (errno == EINTR || errno == EAGAIN) ? Input::More : Input::Ended;
    }
    // A read can stop in the middle of a line, so the rest waits in pending for the next call:
    // "ab" followed by "c\nde" executes "abc" and leaves "de". A last line without a newline is
    // never executed.
    pending.append(buffer, static_cast<std::size_t>(count));
    std::size_t end = 0;
    while ((end = pending.find('\n')) != std::string::npos) {
        const std::string text = pending.substr(0, end);
        // Removed before it is executed, so the next search starts at the following line. After a
        // quit, lines still waiting are not executed.
        pending.erase(0, end + 1);
        const CommandResult result = ExecuteCommand(text, simulator);
        if (result == CommandResult::Quit) {
            return Input::Quit;
        }
        if (result == CommandResult::Unknown) {
            std::cerr << kCommandUsage << std::endl;
        }
    }
    return Input::More;
}

// Where commands come from: the --commands file (opened for reading and
// writing, so that a FIFO there never reaches its end while writers come
// and go), else standard input when it is a terminal; -1 for nowhere.
int CommandInput(const std::string& commandsPath, bool& endEnds)
{
    // Tells the caller whether the end of this input should end the program: yes for a terminal,
    // no for a command file.
    endEnds = commandsPath.empty();
    if (!commandsPath.empty()) {
        // Non-blocking, so that reading an empty FIFO returns at once with EAGAIN, which
        // ReadCommands takes as "go on". A blocking read could hold up signals and timed card
        // reads.
        return ::open(commandsPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    return ::isatty(STDIN_FILENO) == 1 ? STDIN_FILENO : -1;
}

// Runs until a signal, the simulated reader dropping its line, "quit", or the
// end of a terminal's input (a command file's end only ends its reading).
// Standard input that is no terminal (a pipe, /dev/null, a closed
// descriptor) is never read. With a card period, sends varying card reads.
void RunLoop(int signalFd, int commandFd, bool endEnds, std::uint32_t cardEveryMs, ReaderSimulator& simulator)
{
    std::string pending;
    std::uint32_t cardNumber = 0;
    // The first card comes one full period after the start, not at once.
    auto nextCard = Clock::now() + std::chrono::milliseconds(cardEveryMs);
    while (simulator.IsRunning()) {
        // The wait of at most 50 ms bounds how long a stopped simulator or a due card goes
        // unnoticed while neither descriptor has anything to report.
        pollfd entries[2] = {{signalFd, POLLIN, 0}, {commandFd, POLLIN, 0}}; // poll skips a negative descriptor
        ::poll(entries, 2, 50);
        // Tested before the commands, so a signal wins when both are ready. It is not read from
        // the descriptor, since its arrival alone ends the loop.
        if ((entries[0].revents & POLLIN) != 0) {
            return;
        }
        // A terminal that hangs up may report POLLHUP without POLLIN; reading it then lets
        // ReadCommands see the end.
        if ((entries[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const Input input = ReadCommands(commandFd, pending, simulator);
            if (input == Input::Quit || (input == Input::Ended && endEnds)) {
                return;
            }
            // A file at its end stays readable, so polling it further would make the loop spin
            // without waiting. With -1 the loop goes on for signals and timed cards only.
            commandFd = input == Input::Ended ? -1 : commandFd;
        }
        if (cardEveryMs != 0 && Clock::now() >= nextCard) {
            ++cardNumber;
            // Both multipliers are odd, so the facility code takes all 256 values and the tag id
            // all 65536 before either sequence repeats. Card 1 is 37 and 1009, card 2 is 74 and
            // 2018; card 7 wraps the facility code to 3 (259 - 256).
            simulator.QueueCardRead(static_cast<std::uint8_t>(cardNumber * 37 % 256),
                                    static_cast<std::uint16_t>(cardNumber * 1009 % 65536));
            // Counts from the time the card was due, not from now, so one late pass does not shift
            // the later cards: with a period of 1000 ms, a card due at 1000 and sent at 1040 is
            // still followed by one due at 2000.
            nextCard += std::chrono::milliseconds(cardEveryMs);
        }
    }
}

// Used for both the registration and the line printed at the start, so the two names agree.
std::string DisplayNameOf(std::uint32_t com) { return "USB Serial Port (COM" + std::to_string(com) + ")"; }

// Why a registration failed, in words: the directory and what is wrong with
// it, or the number's other holder.
std::string RegistrationFailure(std::uint32_t com, int error)
{
    const std::string directory = PortMapDirectory();
    std::string text = "cannot register COM" + std::to_string(com) + " in " + directory + ": ";
    // A problem with the directory is reported ahead of the error code, as it says more about the
    // cause. The code arrives as an argument, so the calls made here cannot change it.
    if (const std::string problem = PortMapDirectoryProblem(); !problem.empty()) {
        return text + problem;
    }
    if (error == EBUSY) {
        return text + "another running process serves COM" + std::to_string(com);
    }
    return text + std::strerror(error);
}

// Registers the pseudo-terminal under the number asked for, or the first
// free one from 200 (the next when another simulator takes it meanwhile).
bool Register(std::uint32_t requested, const std::string& slavePath, std::uint32_t& com)
{
    for (int attempt = 0; attempt < kRegisterAttempts; ++attempt) {
        // Looks for a free number again on each attempt, because the one found last time may have
        // been taken between the search and the registration. The number is stored in com even on
        // failure, for the message below.
        com = requested != 0 ? requested : FirstFreeComNumber(kFirstSimulatorCom);
        if (RegisterPort(com, slavePath, DisplayNameOf(com))) {
            return true;
        }
        // Only a lost race for an automatically chosen number is worth another attempt. A number
        // the user asked for is never replaced by another, and other errors would not go away by
        // changing it.
        if (errno != EBUSY || requested != 0) {
            break;
        }
    }
    std::cerr << "corvane-reader-sim: " << RegistrationFailure(com, errno) << "\n";
    return false;
}

// Runs the program in a fixed order: parse and convert the options, block the signals, start the
// simulator, register its port, print the name, open the command input and loop. The port can be
// registered only after Start, which comes before the slave path is asked for. Once registered,
// both ways out below remove the entry again.
int Main(int argc, char** argv)
{
    CLI::App app{"Simulated Corvane LX/NX card reader on a pseudo-terminal", "corvane-reader-sim"};
    app.set_version_flag("--version", std::string("corvane-reader-sim ") + kProductVersionText);
    app.footer(std::string(kHelpFooter) + kCommandHelp);
    CommandLine line;
    AddOptions(app, line);
    try {
        // CLI11 reports --help and --version by throwing Success, which derives from ParseError,
        // so it must be caught first or a request for help would return the usage error.
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Called for the message it prints; its own exit code is replaced by the program's usage
        // error.
        app.exit(e);
        return kUsageError;
    }

    ReaderSimulatorOptions options;
    if (!BuildOptions(line, options)) {
        return kUsageError;
    }

    // Signals arrive through a descriptor; the simulator's thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Must come before the descriptor is used and the simulator's thread starts. A signal left
    // unblocked in some thread would take its default action and kill the process, with the map
    // entry left behind.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);

    ReaderSimulator simulator(options);
    if (signalFd < 0 || !simulator.Start()) {
        std::cerr << "corvane-reader-sim: cannot start: " << std::strerror(errno) << "\n";
        return 1;
    }
    std::uint32_t com = 0;
    if (!Register(line.com, simulator.SlavePath(), com)) {
        return 1;
    }
    // Printed only after the registration succeeded, so a script that reads the name can look the
    // port up at once. endl flushes it even when the output is a pipe.
    std::cout << DisplayNameOf(com) << std::endl;

    bool endEnds = false;
    const int commandFd = CommandInput(line.commands, endEnds);
    // A negative descriptor is an error only when a file was named; otherwise it just means that
    // standard input is no terminal, and the simulator runs without commands.
    if (!line.commands.empty() && commandFd < 0) {
        std::cerr << "corvane-reader-sim: --commands " << line.commands << ": " << std::strerror(errno) << "\n";
        UnregisterPort(com);
        simulator.Stop();
        return 1;
    }
    RunLoop(signalFd, commandFd, endEnds, line.cardEveryMs, simulator);
    // Closes only a command file opened here: standard input is left open, and -1 means there is
    // nothing to close.
    if (commandFd > STDIN_FILENO) {
        ::close(commandFd);
    }

    // The entry goes before the simulator stops, so the map does not offer a port that is being
    // taken down.
    UnregisterPort(com);
    simulator.Stop();
    ::close(signalFd);
    return 0;
}

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) { return corvane::Main(argc, argv); }
