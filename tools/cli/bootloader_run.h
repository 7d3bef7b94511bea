// What the commands that work through the reader's bootloader share (flash,
// verify, read): their options, the way to the bootloader (the hand-over from
// the reader's firmware, or straight to a bootloader that runs already), and
// the ways back: the reader's firmware started again only where it ran before
// and nothing on the chip has changed, otherwise the reader left in its
// bootloader with the command that takes it from there.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tools/cli/command_support.h"
#include "tools/cli/commands.h"
#include "tools/cli/interrupt_watch.h"
#include "tools/cli/reader_link.h"
#include "tools/cli/run_output.h"

namespace corvane::cli {

inline constexpr int kInterruptedExit = 130;

struct BootloaderOptions {
    double timeoutSeconds = 3.0;
    bool inBootloader = false;
    bool fast = false;
    std::uint32_t bootBaud = HalvernLxInterface::kBootloaderBaudRate;
    bool refuseToGuess = false; // the command changes the reader: it will not pick one of several adapters
};

// --timeout, --in-bootloader, --fast and --boot-baud.
void AddBootloaderOptions(CLI::App& command, BootloaderOptions& options);

// The test suite's simulated readers start their bootloader at once, so
// its tests shorten the hand-over's pause with CORVANE_TEST_BOOTLOADER_PAUSE_MS
// (whole milliseconds, up to 99999); unset or not a number: the full pause.
std::optional<std::uint32_t> TestBootloaderStartPause();

// An argument as the shell takes it back.
std::string ShellWord(const std::string& word);

class BootloaderRun {
public:
    // Make it before any other thread of the command starts (it blocks SIGINT
    // and SIGTERM for them).
    BootloaderRun(const CommonOptions& common, const BootloaderOptions& options);
    // One of several runs at once: it says what it has to say on output and
    // stops on the interrupt the runs share (made before any of their threads).
    BootloaderRun(const CommonOptions& common, const BootloaderOptions& options, RunOutput& output,
        const InterruptWatch& sharedInterrupt);

    // Opens the reader's port with the bootloader's speed and pace set; the
    // exit code when that fails (reported).
    std::optional<int> OpenPort();
    // Hands the reader over to its bootloader, or with --in-bootloader goes
    // to it directly, saying so; true once the chip is identified.
    bool Connect(const Stm32Device*& device, Stm32BootloaderStatus& status);
    // After a failed Connect: the port back at the reader's settings, the
    // failure reported with the way back. Returns the exit code.
    int ConnectFailed(const std::string& command);
    // Refuses before anything on the chip has changed: the reader's firmware
    // runs again where it ran before; otherwise the reader stays in its
    // bootloader and the way back is shown with lead. Returns 1.
    int RefuseUnchanged(const std::string& message, const char* lead, const std::string& command);
    // Nothing on the chip has changed: starts the firmware again where it
    // ran before (true); otherwise leaves the reader in its bootloader. Says
    // nothing itself.
    bool RestartIfItRan();
    // The port back at the reader's settings, the reader left in its bootloader.
    void LeaveInBootloader();
    // "<lead>, run:" and the recovery command, on stderr; the command is
    // remembered as the run's way back.
    void PrintRecovery(const char* lead, const std::string& command);
    // The way back the run has shown last (a whole command line); empty for none.
    const std::string& WayBack() const { return wayBack; }
    void SetWayBack(const std::string& commandLine) { wayBack = commandLine; }
    // "corvane <command> --in-bootloader" with the port and line options in
    // force; the port by its /dev/serial/by-id link where it has one.
    std::string RecoveryCommand(const std::string& command) const;
    // Says how far an interrupted run got (exit code 130 follows).
    void ReportInterrupt() const;
    // Ticks the link in short slices, so that an interrupt ends the wait soon.
    std::optional<CurrentConfigurationMessage> WaitForConfiguration();

    bool Interrupted() const { return interrupt.Interrupted(); }
    RunOutput& Output() { return output; }
    const InterruptWatch& Interrupt() const { return interrupt; }
    bool ApplicationAnswered() const { return applicationAnswered; }
    HalvernLxInterface& Session() { return session; }

private:
    BootloaderRun(const CommonOptions& common, const BootloaderOptions& options, RunOutput& output,
        const InterruptWatch* sharedInterrupt);

    const CommonOptions& common;
    const BootloaderOptions& options;
    RunOutput& output;
    // The run's own, unless it shares one: before the link, before any
    // thread of the run starts.
    std::unique_ptr<InterruptWatch> ownInterrupt;
    const InterruptWatch& interrupt;
    ReaderLink link;
    HalvernLxInterface& session = link.Session();
    std::string errorText;
    std::string recoveryPort; // the --port of the way back; empty for none
    bool applicationAnswered = false; // the reader ran its firmware when the run began
    bool handedOver = false; // the reader runs, or has been asked to start, its bootloader
    std::string wayBack;
};

} // namespace corvane::cli
