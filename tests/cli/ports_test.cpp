// corvane ports.
#include <future>
#include <thread>

#include <sys/stat.h>

#include <filesystem>

#include "serial/serial_port.h"
#include "tests/cli/cli_fixture.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

TEST_F(CliTest, PortsListsDisplayNamesSorted)
{
    StartReader();
    ASSERT_TRUE(RegisterPort(202, simulator->SlavePath(), "Virtual Serial Port (COM202)"));
    const ProcessResult result = Corvane({"ports"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find(kPortName + "\nVirtual Serial Port (COM202)\n"), std::string::npos) << result.out;
}

TEST_F(CliTest, PortsListsOnlyEntriesThatCount)
{
    StartReader();
    const std::string map = portMap.Directory() + "/corvane-ports/";
    std::filesystem::create_symlink(simulator->SlavePath(), map + "com0204"); // not a canonical name
    std::filesystem::create_symlink(simulator->SlavePath(), map + "com205"); // nobody holds its lock
    ASSERT_TRUE(RegisterPort(206, "/dev/null", "Null (COM206)")); // not a terminal
    const ProcessResult result = Corvane({"ports"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find(kPortName + "\n"), std::string::npos) << result.out;
    for (const char* tag : {"(COM204)", "(COM205)", "(COM206)"}) {
        EXPECT_EQ(result.out.find(tag), std::string::npos) << result.out;
    }
}

TEST_F(CliTest, PortsSaysWhyTheMapIsNotUsed)
{
    StartReader();
    const std::string map = portMap.Directory() + "/corvane-ports";
    ASSERT_EQ(::chmod(map.c_str(), 0777), 0);
    const ProcessResult result = Corvane({"ports"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out.find(kPortName), std::string::npos) << result.out;
    EXPECT_EQ(result.err,
        "corvane: the port map " + map
            + " is not used: other users can write to it; the ports registered there are not listed\n");
}

} // namespace
