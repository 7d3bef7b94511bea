// What the subcommands share: failure lines, time conversion, opening the
// reader's port with the failure explained.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "tools/cli/commands.h"
#include "tools/cli/reader_link.h"

namespace corvane::cli {

// Prints "corvane: <message>" on stderr and returns the failure exit code 1.
int Fail(const std::string& message);

std::chrono::milliseconds Seconds(double seconds);

// Opens the reader's port named by --port; the failure has been reported
// when it returns false, and exitCode holds the code to exit with.
bool OpenLink(ReaderLink& link, const CommonOptions& common, std::string& displayName, int& exitCode);

std::string NoAnswerText(const std::string& displayName, std::uint32_t baud, double timeoutSeconds);

} // namespace corvane::cli
