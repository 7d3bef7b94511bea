// corvane ports.
#include <future>
#include <thread>

#include <sys/stat.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "serial/serial_port.h"
#include "tests/cli/cli_fixture.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

TEST_F(CliTest, PortsListsDisplayNamesSorted)
{
    StartReader();
    // A second name for the same device. Its number is the lower one, yet it is expected after the
    // fixture's port: the order follows the names, not the COM numbers.
    ASSERT_TRUE(RegisterPort(202, simulator->SlavePath(), "Virtual Serial Port (COM202)"));
    const ProcessResult result = Corvane({"ports"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // A search instead of a full comparison leaves room for ports that the machine itself has.
    EXPECT_NE(result.out.find(kPortName + "\nVirtual Serial Port (COM202)\n"), std::string::npos) << result.out;
}

TEST_F(CliTest, PortsListsOnlyEntriesThatCount)
{
    StartReader();
    const std::string map = portMap.Directory() + "/corvane-ports/";
    // This link and the next lead to a real terminal, so it can only be the entry itself that
    // keeps them off the list.
    std::filesystem::create_symlink(simulator->SlavePath(), map + "com0204"); // not a canonical name
    std::filesystem::create_symlink(simulator->SlavePath(), map + "com205"); // nobody holds its lock
    // The reverse case: a proper registration whose target is not a terminal.
    ASSERT_TRUE(RegisterPort(206, "/dev/null", "Null (COM206)")); // not a terminal
    const ProcessResult result = Corvane({"ports"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find(kPortName + "\n"), std::string::npos) << result.out;
    // The tag is the number without leading zeros, so com0204 would be caught here if it were read
    // as 204.
    for (const char* tag : {"(COM204)", "(COM205)", "(COM206)"}) {
        EXPECT_EQ(result.out.find(tag), std::string::npos) << result.out;
    }
}

TEST_F(CliTest, PortsSaysWhyTheMapIsNotUsed)
{
    StartReader();
    const std::string map = portMap.Directory() + "/corvane-ports";
    // Making the directory writable for everyone is enough to have the whole map ignored, even
    // though the entry in it is still valid. The failure is reported with exit code 1 instead of a
    // list that is silently short.
    ASSERT_EQ(::chmod(map.c_str(), 0777), 0);
    const ProcessResult result = Corvane({"ports"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out.find(kPortName), std::string::npos) << result.out;
    EXPECT_EQ(result.err,
        "corvane: the port map " + map
            + " is not used: other users can write to it; the ports registered there are not listed\n");
}

} // namespace

namespace {

// The details list the same ports as the names, each with its COM number and
// the node it leads to; the simulator's pty is no USB adapter.
TEST_F(CliTest, PortsJsonAndVerboseGiveEachPortsNumberAndDevice)
{
    StartReader();
    // A second terminal gives the two ports different devices, so a number paired with the wrong
    // device would be noticed.
    PseudoTerminal other;
    ASSERT_TRUE(other.Open());
    ASSERT_TRUE(RegisterPort(202, other.SlavePath(), "Virtual Serial Port (COM202)"));

    const ProcessResult names = Corvane({"ports"});
    const ProcessResult json = Corvane({"ports", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // With exceptions switched off, malformed text yields a discarded value, which the is_array
    // check then reports together with the output.
    const nlohmann::json ports = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_TRUE(ports.is_array()) << json.out;
    // The names are put together again from the JSON and compared with the plain list, which
    // checks both the set of ports and their order.
    std::string listed;
    for (const nlohmann::json& port : ports) {
        listed += port.value("displayName", "") + "\n";
        // The keys must be there even when the value is null, as "usb" is for a pty.
        ASSERT_TRUE(port.contains("comNumber") && port.contains("devicePath") && port.contains("usb")) << port;
    }
    EXPECT_EQ(listed, names.out);

    // An absent port gives a null value, so the comparison below fails with a readable message.
    const auto find = [&ports](std::uint32_t com) {
        for (const nlohmann::json& port : ports) {
            if (port["comNumber"] == com) {
                return port;
            }
        }
        return nlohmann::json();
    };
    // Whole objects are compared, so an extra key in the output would fail as well.
    EXPECT_EQ(find(203),
        nlohmann::json({{"displayName", kPortName}, {"comNumber", 203}, {"devicePath", simulator->SlavePath()},
            {"usb", nullptr}}));
    EXPECT_EQ(find(202),
        nlohmann::json({{"displayName", "Virtual Serial Port (COM202)"}, {"comNumber", 202},
            {"devicePath", other.SlavePath()}, {"usb", nullptr}}));

    const ProcessResult verbose = Corvane({"ports", "-v"});
    EXPECT_EQ(verbose.exitCode, 0) << verbose.err;
    // The number and the device must follow directly under the name of their own port.
    EXPECT_NE(verbose.out.find(kPortName + "\n    COM number: 203\n    Device: " + simulator->SlavePath() + "\n"),
        std::string::npos)
        << verbose.out;
    EXPECT_NE(
        verbose.out.find("Virtual Serial Port (COM202)\n    COM number: 202\n    Device: " + other.SlavePath() + "\n"),
        std::string::npos)
        << verbose.out;
}

} // namespace
