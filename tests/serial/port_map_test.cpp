#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "serial/port_map.h"
#include "tests/common/temp_port_map.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class PortMapTest : public ::testing::Test {
protected:
    // A node that exists, for entries that must count as live.
    std::string LiveTarget() const { return "/dev/null"; }

    void WriteNameFile(std::uint32_t comNumber, const std::string& content) const
    {
        std::ofstream(mapDirectory + "/com" + std::to_string(comNumber) + ".name") << content;
    }

    testing::TempPortMap map;
    const std::string mapDirectory = map.Directory() + "/corvane-ports";
};

TEST_F(PortMapTest, DirectoryFollowsXdgRuntimeDir)
{
    EXPECT_EQ(PortMapDirectory(), map.Directory() + "/corvane-ports");
    const std::string fallback = "/tmp/corvane-ports-" + std::to_string(::getuid());
    ::setenv("XDG_RUNTIME_DIR", "", 1);
    EXPECT_EQ(PortMapDirectory(), fallback);
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(PortMapDirectory(), fallback);
    // map's destructor restores the caller's value
}

TEST_F(PortMapTest, RegisterCreatesPrivateDirectoryNameFileAndLink)
{
    ASSERT_TRUE(RegisterPort(7, LiveTarget(), "Bench Reader (COM7)"));
    struct stat info {};
    ASSERT_EQ(::lstat(mapDirectory.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(fs::read_symlink(mapDirectory + "/com7"), LiveTarget());
    std::string firstLine;
    std::getline(std::ifstream(mapDirectory + "/com7.name"), firstLine);
    EXPECT_EQ(firstLine, "Bench Reader (COM7)");
    // Nothing but the two entries is left behind (no temporary files).
    EXPECT_EQ(std::distance(fs::directory_iterator(mapDirectory), fs::directory_iterator()), 2);
}

TEST_F(PortMapTest, RegisterReplacesAnEarlierEntry)
{
    ASSERT_TRUE(RegisterPort(3, "/dev/zero", "Old (COM3)"));
    ASSERT_TRUE(RegisterPort(3, LiveTarget(), ""));
    const std::vector<PortMapEntry> entries = ReadPortMap();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(fs::read_symlink(entries[0].devicePath), LiveTarget());
    EXPECT_EQ(entries[0].displayName, "Virtual Serial Port (COM3)");
}

TEST_F(PortMapTest, DisplayNamesAlwaysCarryTheirComNumber)
{
    const struct {
        std::uint32_t comNumber;
        const char* nameFile;  // nullptr: no .name file
        const char* displayName;
    } cases[] = {
        {4, nullptr, "Virtual Serial Port (COM4)"},
        {5, "Reader Simulator (COM5)\nsecond line ignored\n", "Reader Simulator (COM5)"},
        {6, "Reader Simulator\r\n", "Reader Simulator (COM6)"},
        {8, "", "Virtual Serial Port (COM8)"},
        {9, "Bench (COM9) spare", "Bench (COM9) spare"},
        {10, "Bench (COM19)", "Virtual Serial Port (COM10)"},  // would open COM19
        {11, "COM2 bridge", "Virtual Serial Port (COM11)"},   // would open COM2
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(RegisterPort(c.comNumber, LiveTarget(), "")) << c.comNumber;
        if (c.nameFile != nullptr) {
            WriteNameFile(c.comNumber, c.nameFile);
        }
    }
    const std::vector<PortMapEntry> entries = ReadPortMap();
    ASSERT_EQ(entries.size(), std::size(cases));
    for (std::size_t i = 0; i < entries.size(); ++i) {  // ascending COM order, as registered
        EXPECT_EQ(entries[i].comNumber, cases[i].comNumber);
        EXPECT_EQ(entries[i].displayName, cases[i].displayName);
        EXPECT_EQ(entries[i].devicePath, mapDirectory + "/com" + std::to_string(cases[i].comNumber));
    }
}

TEST_F(PortMapTest, ReadSortsNumericallyAndSkipsDeadAndForeignEntries)
{
    ASSERT_TRUE(RegisterPort(10, LiveTarget(), ""));
    ASSERT_TRUE(RegisterPort(9, LiveTarget(), ""));
    ASSERT_TRUE(RegisterPort(100, LiveTarget(), ""));
    ASSERT_TRUE(RegisterPort(12, map.Directory() + "/vanished", ""));  // dangling link
    std::ofstream(mapDirectory + "/comX") << "";
    std::ofstream(mapDirectory + "/notes") << "";
    const std::vector<PortMapEntry> entries = ReadPortMap();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].comNumber, 9u);
    EXPECT_EQ(entries[1].comNumber, 10u);
    EXPECT_EQ(entries[2].comNumber, 100u);
}

TEST_F(PortMapTest, UnregisterRemovesLinkAndName)
{
    ASSERT_TRUE(RegisterPort(7, LiveTarget(), "Bench (COM7)"));
    UnregisterPort(7);
    EXPECT_FALSE(fs::exists(fs::symlink_status(mapDirectory + "/com7")));
    EXPECT_FALSE(fs::exists(mapDirectory + "/com7.name"));
    EXPECT_TRUE(ReadPortMap().empty());
}

TEST_F(PortMapTest, RegisterRefusesComZeroAndAnEmptyDevice)
{
    errno = 0;
    EXPECT_FALSE(RegisterPort(0, LiveTarget(), ""));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(RegisterPort(3, "", ""));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(ReadPortMap().empty());
}

TEST_F(PortMapTest, MapOthersCanWriteToIsNotTrusted)
{
    ASSERT_TRUE(RegisterPort(7, LiveTarget(), ""));
    ASSERT_EQ(::chmod(mapDirectory.c_str(), 0777), 0);
    EXPECT_TRUE(ReadPortMap().empty());
    EXPECT_EQ(ResolveComNumber(7), std::nullopt);
    errno = 0;
    EXPECT_FALSE(RegisterPort(8, LiveTarget(), ""));
    EXPECT_EQ(errno, EPERM);
}

TEST(RealDevicePort, NumbersTheThreeFamilies)
{
    const struct {
        const char* path;
        std::uint32_t comNumber;  // 0: not a port
        const char* displayName;
    } cases[] = {
        {"/dev/ttyS0", 1, "Communications Port (COM1)"},
        {"/dev/ttyS31", 32, "Communications Port (COM32)"},
        {"/dev/ttyUSB0", 33, "USB Serial Port (COM33)"},
        {"/dev/ttyUSB31", 64, "USB Serial Port (COM64)"},
        {"/dev/ttyACM0", 65, "USB Serial Port (COM65)"},
        {"/dev/ttyACM40", 105, "USB Serial Port (COM105)"},
        {"/dev/ttyS32", 0, nullptr},  // would collide with the USB numbers
        {"/dev/ttyUSB32", 0, nullptr},
        {"/dev/ttyS", 0, nullptr},
        {"/dev/ttyUSB0a", 0, nullptr},
        {"/dev/tty0", 0, nullptr},
        {"/dev/pts/3", 0, nullptr},
        {"ttyUSB0", 0, nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<PortMapEntry> port = RealDevicePort(c.path);
        if (c.comNumber == 0) {
            EXPECT_EQ(port, std::nullopt) << c.path;
            continue;
        }
        ASSERT_TRUE(port.has_value()) << c.path;
        EXPECT_EQ(port->comNumber, c.comNumber) << c.path;
        EXPECT_EQ(port->displayName, c.displayName) << c.path;
        EXPECT_EQ(port->devicePath, c.path);
    }
}

// The real node behind a COM number when it exists on this machine.
std::optional<std::string> RealNodeOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode)) {
        return path;
    }
    return std::nullopt;
}

TEST_F(PortMapTest, ResolveTakesTheMapBeforeTheRealDevice)
{
    const struct {
        std::uint32_t comNumber;
        const char* realNode;
    } cases[] = {{1, "/dev/ttyS0"}, {33, "/dev/ttyUSB0"}, {66, "/dev/ttyACM1"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ResolveComNumber(c.comNumber), RealNodeOf(c.realNode)) << c.comNumber;
        ASSERT_TRUE(RegisterPort(c.comNumber, LiveTarget(), ""));
        EXPECT_EQ(ResolveComNumber(c.comNumber), mapDirectory + "/com" + std::to_string(c.comNumber));
        UnregisterPort(c.comNumber);
        EXPECT_EQ(ResolveComNumber(c.comNumber), RealNodeOf(c.realNode)) << c.comNumber;
    }
}

TEST_F(PortMapTest, ResolveGivesNothingForMissingPorts)
{
    EXPECT_EQ(ResolveComNumber(0), std::nullopt);
    EXPECT_EQ(ResolveComNumber(250), std::nullopt);  // ttyACM185: not on any machine we run on
    ASSERT_TRUE(RegisterPort(250, map.Directory() + "/vanished", ""));
    EXPECT_EQ(ResolveComNumber(250), std::nullopt);  // a dead link does not count
}

TEST_F(PortMapTest, FirstFreeSkipsLiveEntries)
{
    EXPECT_EQ(FirstFreeComNumber(0), 1u);
    ASSERT_TRUE(RegisterPort(40, LiveTarget(), ""));
    ASSERT_TRUE(RegisterPort(41, LiveTarget(), ""));
    ASSERT_TRUE(RegisterPort(43, LiveTarget(), ""));
    EXPECT_EQ(FirstFreeComNumber(40), 42u);
    EXPECT_EQ(FirstFreeComNumber(43), 44u);
    EXPECT_EQ(FirstFreeComNumber(10), 10u);
}

}  // namespace
}  // namespace corvane
