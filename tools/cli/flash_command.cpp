// corvane flash / corvane verify: the re-program dialog's sequence on a
// terminal, on one reader (flash_run.h) or on several at once (flash_many.h).
// Exit codes: 0 verified, 1 failed, 2 usage error, 130 stopped by an
// interrupt (SIGINT or SIGTERM on Linux; Ctrl-C, Ctrl-Break or the
// console's closing on Windows).
#include <memory>

#include "tools/cli/flash_many.h"
#include "tools/cli/flash_run.h"

namespace corvane::cli {

namespace {

// Registers the options shared by flash and verify. CLI11 keeps references to the fields and fills
// them while parsing, so the options object must outlive this call. --force exists for flash only,
// as verify writes nothing and skips the vector table check.
void AddFlashOptions(CLI::App& command, FlashOptions& options, bool verifyOnly)
{
    command
        .add_option(
            "IMAGE", options.image, "The firmware image: raw binary, Intel HEX, S-record or ELF (told by its contents)")
        ->required();
    AddBootloaderOptions(command, options.bootloader);
    command
        .add_option("--verify", options.verify,
            "How the flash is compared with the image: by the bootloader's checksum of the whole range, by reading "
            "every block back, or auto (the checksum where the bootloader offers it)")
        ->capture_default_str()
        ->check(CLI::IsMember({"auto", "readback", "checksum"}));
    if (!verifyOnly) {
        command.add_flag("--force", options.force,
            "Write an image whose vector table does not suit the chip (stack pointer outside its RAM, reset "
            "handler not Thumb code within the image)");
    }
    command.add_flag("--all", options.all,
        std::string(verifyOnly ? "Verify" : "Update")
            + " every USB serial adapter's reader at once (as does --port given more than once): a progress line "
              "per port, then each port's messages and a table of the results");
}

int RunFlashCommand(const CommonOptions& common, const FlashOptions& options, bool verifyOnly)
{
    // --all takes the parallel path even if only one adapter is present, so its output has the
    // table form. One --port, or none, is a single run with live output.
    if (options.all || common.ports.size() > 1) {
        return FlashMany(common, options, verifyOnly);
    }
    return FlashRun(common, options, verifyOnly).Run();
}

} // namespace

Command AddFlashCommand(CLI::App& app, const CommonOptions& common)
{
    // Shared ownership: the parser holds references into this object and the returned callback
    // reads it later, so the callback's copy of the pointer keeps it alive after this function
    // returns. The common options are captured by reference and must be kept alive by the caller.
    auto options = std::make_shared<FlashOptions>();
    auto* flash
        = app.add_subcommand("flash", "Write a firmware image to the reader, or to several at once, and verify it");
    AddFlashOptions(*flash, *options, false);
    // Set for flash alone; verify leaves this field at its default.
    options->bootloader.refuseToGuess = true;
    return {flash, [&common, options] { return RunFlashCommand(common, *options, false); }, true};
}

Command AddVerifyCommand(CLI::App& app, const CommonOptions& common)
{
    auto options = std::make_shared<FlashOptions>();
    auto* verify
        = app.add_subcommand("verify", "Compare the reader's firmware (or several readers') with a firmware image");
    AddFlashOptions(*verify, *options, true);
    return {verify, [&common, options] { return RunFlashCommand(common, *options, true); }, true};
}

} // namespace corvane::cli
