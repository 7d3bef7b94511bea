// corvane read: a copy of the reader's flash (or another memory range of its
// chip) in a file, read through the bootloader: raw binary, or Intel HEX or
// S-record by the file's extension. The file is written only once the whole
// range has been read. Afterwards the reader runs its firmware again where
// it ran it before, unless --stay keeps it in its bootloader. FILE "-" is
// standard output (raw binary; everything else the command says goes to
// standard error), refused on a terminal. Exit codes: 0 read, 1 failed, 2
// usage error, 130 stopped by SIGINT or SIGTERM.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "flasher/addressed_program_parser.h"
#include "flasher/device_details.h"
#include "flasher/program_image_writer.h"
#include "flasher/stm32_memory_areas.h"
#include "tools/cli/bootloader_run.h"
#include "tools/cli/command_support.h"
#include "tools/cli/output_file.h"
#include "tools/cli/standard_output_data.h"
#include "tools/cli/work_phases.h"

namespace corvane::cli {

namespace {

struct ReadOptions {
    std::string file;
    std::string address; // as given; empty for none
    std::string size;
    bool stay = false;
    BootloaderOptions bootloader;
};

// A number in C notation (0x08000000, 134217728); a size may end in K or KiB
// (1024 bytes each), and is never 0.
std::optional<std::uint32_t> ParseNumber(const std::string& text, bool kibibytes)
{
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const bool hexadecimal = text.size() > 1 && (text[1] == 'x' || text[1] == 'X');
    unsigned long long value = std::strtoull(text.c_str(), &end, hexadecimal ? 16 : 10);
    const std::string unit = end;
    if (kibibytes && (unit == "K" || unit == "k" || unit == "KiB")) {
        value *= 1024;
    } else if (!unit.empty()) {
        return std::nullopt;
    }
    if (errno != 0 || value > 0xFFFFFFFFull) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

CLI::Validator NumberValidator(bool kibibytes, const char* what)
{
    return CLI::Validator(
        [kibibytes, what](std::string& input) -> std::string {
            const std::optional<std::uint32_t> value = ParseNumber(input, kibibytes);
            return value && (*value != 0 || !kibibytes) ? std::string() : input + " is not " + what;
        },
        kibibytes ? "SIZE" : "ADDRESS");
}

class ReadRun {
public:
    ReadRun(const CommonOptions& common, const ReadOptions& options)
        : options(options), quiet(common.quiet), bootloader(common, options.bootloader)
    {
    }

    int Run();

private:
    bool ToStandardOutput() const { return options.file == "-"; }
    // Makes ready where the image goes; an exit code when it cannot go there.
    std::optional<int> PrepareOutput();
    bool WriteImage(const std::string& contents, std::string& error);
    int ReadAndWrite(const MemoryRange& range);
    // The end of a read that left the chip as it was; the exit code given.
    int Finish(int exitCode);
    int Failed();
    int Interrupted();
    std::string Command() const;

    const ReadOptions& options;
    const bool quiet; // no progress shown
    BootloaderRun bootloader; // first of the run's parts: before any thread starts
    HalvernLxInterface& session = bootloader.Session();
    ProgramImageFormat format = ProgramImageFormat::Binary;
    OutputFile output;
    StandardOutputData standardOutput;
};

std::optional<int> ReadRun::PrepareOutput()
{
    std::string error;
    if (ToStandardOutput()) {
        if (!standardOutput.Take(error)) {
            return UsageError("read -: " + error);
        }
        return std::nullopt;
    }
    format = ProgramImageFormatOfName(options.file);
    if (format == ProgramImageFormat::Elf) {
        return UsageError("FILE: an ELF file is not written; name it .bin, .hex or .srec");
    }
    if (!output.Create(options.file, error)) {
        return Fail(error);
    }
    return std::nullopt;
}

bool ReadRun::WriteImage(const std::string& contents, std::string& error)
{
    return ToStandardOutput() ? standardOutput.Write(contents, error) : output.Commit(contents, error);
}

int ReadRun::Run()
{
    if (const std::optional<int> exitCode = PrepareOutput()) {
        return *exitCode;
    }
    std::string error;
    if (const std::optional<int> exitCode = bootloader.OpenPort()) {
        return *exitCode;
    }
    const Stm32Device* device = nullptr;
    Stm32BootloaderStatus status;
    if (!bootloader.Connect(device, status)) {
        return bootloader.ConnectFailed(Command());
    }
    std::fputs(WithLineFeeds(DeviceDetailsText(*device, status)).c_str(), stdout);
    MemoryRange range;
    const auto address = options.address.empty() ? std::nullopt : ParseNumber(options.address, false);
    const auto size = options.size.empty() ? std::nullopt : ParseNumber(options.size, true);
    if (!ResolveMemoryRange(*device, address, size, range, error)) {
        return bootloader.RefuseUnchanged(
            "Nothing to read: " + error + ".", "The reader stays in its bootloader. To read it", Command());
    }
    return ReadAndWrite(range);
}

int ReadRun::ReadAndWrite(const MemoryRange& range)
{
    std::printf("Reading %u bytes from %s ...\n", range.length,
        AddressRangeText(range.address, range.address + range.length).c_str());
    std::fflush(stdout);
    WorkPhases phases({"Reading"}, quiet);
    std::vector<std::uint8_t> bytes;
    bool read = false;
    std::thread worker([&] {
        std::string errorText;
        read = session.ReadMemoryRange(range.address, range.length, bytes, phases.Begin(0), errorText);
        phases.End();
    });
    phases.Watch(bootloader.Interrupt());
    worker.join();
    if (!read) {
        return bootloader.Interrupted() ? Interrupted() : Failed();
    }
    std::string error;
    if (!WriteImage(ProgramImageFileContents(format, range.address, bytes.data(), range.length), error)) {
        Fail(error);
        return Finish(1);
    }
    std::printf("Wrote %s (%s).\n", ToStandardOutput() ? "the image to standard output" : options.file.c_str(),
        ProgramImageFormatName(format));
    return Finish(0);
}

int ReadRun::Finish(int exitCode)
{
    if (!options.stay && bootloader.RestartIfItRan()) {
        std::printf("The reader runs its firmware again.\n");
        return exitCode;
    }
    bootloader.LeaveInBootloader();
    std::printf("The reader stays in its bootloader%s. To write an image to it, run:\n  %s\n",
        options.stay ? " (--stay)" : "", bootloader.RecoveryCommand("flash IMAGE").c_str());
    return exitCode;
}

int ReadRun::Failed()
{
    const Stm32Failure failure = session.GetBootloaderFailure();
    const std::string what = "Failed to read the memory of Corvane LX";
    Fail((failure.IsSet() ? what + ": " + failure.Text() : what) + ".");
    if (!options.stay && bootloader.RestartIfItRan()) {
        std::fprintf(stderr, "The reader runs its firmware again.\n");
        return 1;
    }
    if (failure.cause == Stm32Cause::ReadoutProtected) {
        // Reading it again fails the same way, and lifting the protection
        // erases what was to be read.
        std::fprintf(stderr, "Its flash cannot be read while the protection is on. To lift it, erasing the whole "
                             "flash, run:\n  %s\n",
            bootloader.RecoveryCommand("unprotect --yes").c_str());
        return 1;
    }
    bootloader.PrintRecovery("The reader stays in its bootloader. To read it again", Command());
    return 1;
}

int ReadRun::Interrupted()
{
    bootloader.ReportInterrupt();
    if (!options.stay && bootloader.ApplicationAnswered() && session.HasBootloaderDevice()) {
        bootloader.RestartIfItRan();
        std::fprintf(stderr, "The reader runs its firmware again.\n");
        return kInterruptedExit;
    }
    bootloader.LeaveInBootloader();
    bootloader.PrintRecovery("The reader stays in its bootloader. To read it again", Command());
    return kInterruptedExit;
}

std::string ReadRun::Command() const
{
    std::string command = "read " + ShellWord(options.file);
    if (!options.address.empty()) {
        command += " --address " + ShellWord(options.address);
    }
    if (!options.size.empty()) {
        command += " --size " + ShellWord(options.size);
    }
    return options.stay ? command + " --stay" : command;
}

} // namespace

Command AddReadCommand(CLI::App& app, const CommonOptions& common)
{
    auto options = std::make_shared<ReadOptions>();
    auto* read
        = app.add_subcommand("read", "Read the reader's flash (or another memory range of its chip) into a file");
    read->add_option("FILE", options->file,
            "Where to write: Intel HEX for .hex and .ihx, S-record for .srec, .s19, .s28, .s37 and .mot, raw binary "
            "otherwise; - for standard output (raw binary, not on a terminal; what the command says goes to "
            "standard error). Written only once the whole range has been read")
        ->required();
    read->add_option("--address", options->address,
            "First address to read (default: the flash start; alone, reads to the end of its memory area)")
        ->check(NumberValidator(false, "an address (0x08000000 or 134217728)"));
    read->add_option("--size", options->size,
            "Bytes to read, e.g. 0x4000, 16384 or 16K (default: to the end of the "
            "memory area, the whole flash without --address)")
        ->check(NumberValidator(true, "a size (0x4000, 16384 or 16K)"));
    read->add_flag("--stay", options->stay, "Leave the reader in its bootloader afterwards");
    AddBootloaderOptions(*read, options->bootloader);
    return {read, [&common, options] { return ReadRun(common, *options).Run(); }};
}

} // namespace corvane::cli
