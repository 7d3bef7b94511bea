// corvane flash / corvane verify: the re-program dialog's sequence on a terminal.
#pragma once

#include <string>

#include "tools/cli/commands.h"

namespace corvane::cli {

// verifyOnly: the hand-over and the verification, without programming.
int RunFlash(const CommonOptions& common, const std::string& imagePath, bool verifyOnly, double timeoutSeconds);

}  // namespace corvane::cli
