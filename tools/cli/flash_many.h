// corvane flash and verify on several readers at once (--port given more
// than once, or --all): a run per port, each on a thread of its own with its
// own session, port and bootloader client, so that one reader's failure
// (a hang-up, a silent bootloader, a refused image) never stops or disturbs
// the others. Standard error shows a progress line per port while they run;
// once all have ended, each port's messages follow (standard output: what it
// said, headed by its port line; standard error: its failures, each line
// tagged with the port), then the table of all runs on standard output.
// Ctrl-C stops every run the way it stops a single one.
#pragma once

#include "tools/cli/commands.h"
#include "tools/cli/flash_run.h"

namespace corvane::cli {

// The exit code: 0 when every reader verified, 130 when interrupted, 1
// when any run failed, 2 for a usage error.
int FlashMany(const CommonOptions& common, const FlashOptions& options, bool verifyOnly);

} // namespace corvane::cli
