#include "tools/cli/command_support.h"

#include <cstdio>

#include "serial/port_map.h"
#include "tools/cli/port_argument.h"

namespace corvane::cli {

namespace {

std::string OpenFailureText(const std::string& errorText)
{
    std::string text = errorText;
    if (text.find("Permission denied") != std::string::npos) {
        text += " Is the user in the 'dialout' group? (sudo usermod -aG dialout $USER, then log in again)";
    } else if (text.find("No such file or directory") != std::string::npos) {
        text += " ('corvane ports' lists the ports present)";
        if (const std::string problem = PortMapDirectoryProblem(); !problem.empty()) {
            text += "; the port map " + PortMapDirectory() + " is not used: " + problem;
        }
    }
    return text;
}

} // namespace

int Fail(const std::string& message)
{
    std::fprintf(stderr, "corvane: %s\n", message.c_str());
    return 1;
}

std::chrono::milliseconds Seconds(double seconds)
{
    return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0));
}

bool OpenLink(ReaderLink& link, const CommonOptions& common, std::string& displayName, int& exitCode)
{
    std::string message;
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
    std::snprintf(text, sizeof text, "no configuration from the reader on %s at %u baud within %g s",
        displayName.c_str(), static_cast<unsigned>(baud), timeoutSeconds);
    return text;
}

} // namespace corvane::cli
