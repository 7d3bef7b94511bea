// Each executable's --version: its name and the project's version (the
// top CMakeLists.txt's major.minor), written with a two-digit minor.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/common/child_process.h"

namespace corvane {
namespace {

struct Executable {
    const char* path;
    const char* name;
};

constexpr Executable kExecutables[] = {
    {CORVANE_CLI_PATH, "corvane"},
    {CORVANE_READER_SIM_PATH, "corvane-reader-sim"},
#ifdef CORVANE_SETUP_PATH
    {CORVANE_SETUP_PATH, "corvane-setup"},
#endif
};

// Project version 1.1 is shown as 1.01.
std::string ProjectVersionText()
{
    char text[16];
    std::snprintf(text, sizeof text, "%d.%02d", CORVANE_PROJECT_VERSION_MAJOR, CORVANE_PROJECT_VERSION_MINOR);
    return text;
}

TEST(VersionOption, EveryExecutablePrintsItsNameAndTheProjectVersion)
{
    const std::string version = ProjectVersionText();
    for (const Executable& executable : kExecutables) {
        SCOPED_TRACE(executable.name);
        const testing::ProcessResult result = testing::RunProcess({executable.path, "--version"}, 10000);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, std::string(executable.name) + " " + version + "\n");
        EXPECT_EQ(result.err, "");
    }
}

} // namespace
} // namespace corvane
