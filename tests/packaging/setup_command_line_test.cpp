// corvane-setup's --help and --version answer on standard output and exit
// without opening a window, and its version is the one the About box shows.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "app/about_dialog.h"
#include "app/corvane_lx_setup_dialog.h"
#include "tests/common/child_process.h"

namespace corvane {
namespace {

// An environment where any window fails at once: no display and a Qt
// platform that does not exist (Qt aborts when it cannot load one).
class NoWindowEnvironment : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("QT_QPA_PLATFORM", "corvane-no-such-platform", 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore); // the aborting child leaves no core file
    }
};

TEST_F(NoWindowEnvironment, HelpAndVersionExitWithoutAWindow)
{
    const struct {
        std::vector<std::string> arguments;
        std::string firstLine;
    } cases[] = {
        {{"--version"}, "corvane-setup " + std::string(kProductVersionText)},
        {{"-style", "fusion", "--version"}, "corvane-setup " + std::string(kProductVersionText)},
        {{"--help"}, "Set up a Corvane LX/NX card reader on a serial port and watch its card reads."},
        {{"-h"}, "Set up a Corvane LX/NX card reader on a serial port and watch its card reads."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        std::vector<std::string> argv = {CORVANE_SETUP_PATH};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const testing::ProcessResult result = testing::RunProcess(argv, 10000);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out.substr(0, result.out.find('\n')), c.firstLine);
        EXPECT_EQ(result.err, "");
    }
    const testing::ProcessResult help = testing::RunProcess({CORVANE_SETUP_PATH, "--help"}, 10000);
    EXPECT_NE(help.out.find("\nUsage: corvane-setup [OPTIONS]\n"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
}

// Refused before any window is attempted: the environment would fail one.
TEST_F(NoWindowEnvironment, UnknownOptionsAreRefused)
{
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-style", "fusion", "--port"}, "--port needs a port name"},
        {{"--port="}, "--port needs a port name"},
        {{"--ports"}, "unknown option '--ports'"},
        {{"COM5"}, "unexpected argument 'COM5'"},
        {{"-style"}, "'-style' needs a value"},
        {{"--trace="}, "--trace=FILE needs a file name"},
        {{"--traces"}, "unknown option '--traces'"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {CORVANE_SETUP_PATH};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const testing::ProcessResult result = testing::RunProcess(argv, 10000);
        EXPECT_EQ(result.exitCode, 2) << c.err;
        EXPECT_EQ(result.err, "corvane-setup: " + c.err + " ('corvane-setup --help' lists the options)\n");
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(NoWindowEnvironment, WithoutThemTheWindowIsAttemptedAndFails)
{
    // Shows that the environment above would catch a window being opened.
    const testing::ProcessResult result = testing::RunProcess({CORVANE_SETUP_PATH}, 10000);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.err.find("corvane-no-such-platform"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
}

TEST(SetupVersion, IsTheVersionTheAboutBoxShows)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "setup_command_line_test";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    AboutDialog about(QString::fromUtf8(CorvaneLxSetupDialog::kProductName), CorvaneLxSetupDialog::kVersionMajor,
        CorvaneLxSetupDialog::kVersionMinor, QString(), CorvaneLxSetupDialog::kDialogFontHeight);

    const testing::ProcessResult result = testing::RunProcess({CORVANE_SETUP_PATH, "--version"}, 10000);
    ASSERT_EQ(result.out.rfind("corvane-setup ", 0), 0u) << result.out;
    const std::string version = result.out.substr(14, result.out.size() - 15);
    EXPECT_EQ(about.VersionLabel().text().toStdString(), "Corvane NX Reader Setup Version: " + version);
}

// The window traces only when asked: to standard error with --trace, to a
// file with --trace=FILE. Each run is ended once the window has had time to
// enumerate the ports and try to open one, which it traces.
TEST(SetupTrace, IsWrittenOnlyWhenAsked)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char directory[] = "/tmp/setup-trace-XXXXXX";
    ASSERT_NE(::mkdtemp(directory), nullptr);
    const std::string file = std::string(directory) + "/trace.txt";
    constexpr int kRunMs = 1500;
    const char* const kTraced = "EnumDevices("; // the port list, traced at start

    const testing::ProcessResult silent = testing::RunProcess({CORVANE_SETUP_PATH}, kRunMs);
    EXPECT_EQ(silent.err.find(kTraced), std::string::npos) << silent.err;
    const testing::ProcessResult traced = testing::RunProcess({CORVANE_SETUP_PATH, "--trace"}, kRunMs);
    EXPECT_NE(traced.err.find(kTraced), std::string::npos) << traced.err;
    const testing::ProcessResult toFile = testing::RunProcess({CORVANE_SETUP_PATH, "--trace=" + file}, kRunMs);
    EXPECT_EQ(toFile.err.find(kTraced), std::string::npos) << toFile.err;
    std::ifstream written(file);
    const std::string contents((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_NE(contents.find(kTraced), std::string::npos) << contents;
    std::remove(file.c_str());
    ::rmdir(directory);
}

} // namespace
} // namespace corvane
