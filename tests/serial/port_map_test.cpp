#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

#include "serial/port_map.h"
#include "tests/common/temp_port_map.h"
#include "tools/pty/pseudo_terminal.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class PortMapTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(line.Open()); }

    // A terminal, for entries that must count: this process registers them,
    // so it holds their locks.
    std::string LiveTarget() const { return line.SlavePath(); }

    // An entry made by hand, as a process that died leaves it: no lock held.
    void LinkByHand(const std::string& name, const std::string& target) const
    {
        fs::create_directories(mapDirectory);
        fs::permissions(mapDirectory, fs::perms::owner_all);
        fs::create_symlink(target, mapDirectory + "/" + name);
    }

    std::vector<std::uint32_t> ListedNumbers() const
    {
        std::vector<std::uint32_t> numbers;
        for (const PortMapEntry& entry : ReadPortMap()) {
            numbers.push_back(entry.comNumber);
        }
        return numbers;
    }

    void WriteNameFile(std::uint32_t comNumber, const std::string& content) const
    {
        std::ofstream(mapDirectory + "/com" + std::to_string(comNumber) + ".name") << content;
    }

    testing::TempPortMap map;
    const std::string mapDirectory = map.Directory() + "/corvane-ports";
    PseudoTerminal line;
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
    // Nothing but the entry, its name and its lock is left behind (no
    // temporary files).
    EXPECT_TRUE(fs::is_regular_file(mapDirectory + "/com7.lock"));
    EXPECT_EQ(std::distance(fs::directory_iterator(mapDirectory), fs::directory_iterator()), 3);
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
        // Names --port would take for device paths, or that hold control characters.
        {12, "/dev/ttyUSB0 (COM12)", "Virtual Serial Port (COM12)"},
        {13, "./bench", "Virtual Serial Port (COM13)"},
        {14, "../bench (COM14)", "Virtual Serial Port (COM14)"},
        {15, "\x1B[2JBench (COM15)", "Virtual Serial Port (COM15)"},
        {16, "Bench\tone", "Virtual Serial Port (COM16)"},
        {17, "Lecteur \xC3\xA0 badge", "Lecteur \xC3\xA0 badge (COM17)"},  // UTF-8 stays
        {18, "bench/2 ../ (COM18)", "bench/2 ../ (COM18)"},  // a slash inside is no path
        {19, "Bench (COMx", "Virtual Serial Port (COM19)"},  // --port reads the first (COM tag
        {20, "(COMa) Bench (COM20)", "Virtual Serial Port (COM20)"},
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
    ASSERT_TRUE(RegisterPort(13, "/dev/null", ""));                      // not a terminal
    ASSERT_TRUE(RegisterPort(14, map.Directory(), ""));                  // a directory
    std::ofstream(mapDirectory + "/comX") << "";
    std::ofstream(mapDirectory + "/notes") << "";
    LinkByHand("com09", LiveTarget());  // not the canonical name of COM9
    LinkByHand("com011", LiveTarget());
    LinkByHand("com+15", LiveTarget());
    EXPECT_EQ(ListedNumbers(), (std::vector<std::uint32_t>{9, 10, 100}));
    EXPECT_EQ(ResolveComNumber(11), std::nullopt);
    EXPECT_EQ(ResolveComNumber(13), std::nullopt);
    EXPECT_EQ(ResolveComNumber(14), std::nullopt);
}

// A registrar that died leaves its entry behind, pointing at a pty number
// the system may give to any other program: without its lock it is nothing.
TEST_F(PortMapTest, PseudoTerminalEntryCountsOnlyWhileItsLockIsHeld)
{
    LinkByHand("com201", LiveTarget());
    EXPECT_TRUE(ReadPortMap().empty());
    EXPECT_EQ(ResolveComNumber(201), std::nullopt);
    EXPECT_EQ(FirstFreeComNumber(200), 200u);
    EXPECT_EQ(FirstFreeComNumber(201), 201u);

    // Someone else takes the lock: the entry is served.
    std::ofstream(mapDirectory + "/com201.lock") << "";
    const int lock = ::open((mapDirectory + "/com201.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(ListedNumbers(), std::vector<std::uint32_t>{201});
    EXPECT_EQ(ResolveComNumber(201), mapDirectory + "/com201");
    EXPECT_EQ(FirstFreeComNumber(201), 202u);
    errno = 0;
    EXPECT_FALSE(RegisterPort(201, LiveTarget(), "Other (COM201)"));  // not while it is served
    EXPECT_EQ(errno, EBUSY);
    UnregisterPort(201);  // left alone too
    EXPECT_EQ(ListedNumbers(), std::vector<std::uint32_t>{201});

    // Its holder ends: the entry is stale again, and the next registration
    // of the number replaces it.
    ::close(lock);
    EXPECT_TRUE(ReadPortMap().empty());
    PseudoTerminal other;
    ASSERT_TRUE(other.Open());
    ASSERT_TRUE(RegisterPort(201, other.SlavePath(), "Other (COM201)"));
    const std::vector<PortMapEntry> entries = ReadPortMap();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].displayName, "Other (COM201)");
    EXPECT_EQ(fs::read_symlink(mapDirectory + "/com201"), other.SlavePath());
}

// A terminal that is not a pty (a serial port, the console) is not handed
// out by number to other programs: an entry made by hand needs no lock.
TEST_F(PortMapTest, EntryByHandForARealTerminalNeedsNoLock)
{
    const char* realTerminal = "/dev/tty";  // a terminal device on every Linux system, never a pty
    struct stat info {};
    if (::stat(realTerminal, &info) != 0) {
        GTEST_SKIP() << realTerminal << " is missing here";
    }
    LinkByHand("com20", realTerminal);
    EXPECT_EQ(ListedNumbers(), std::vector<std::uint32_t>{20});
    EXPECT_EQ(ResolveComNumber(20), mapDirectory + "/com20");
    EXPECT_EQ(FirstFreeComNumber(20), 21u);
}

TEST_F(PortMapTest, UnregisterLetsTheLockGo)
{
    ASSERT_TRUE(RegisterPort(30, LiveTarget(), ""));
    const std::string lockPath = mapDirectory + "/com30.lock";
    const int probe = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    EXPECT_NE(::flock(probe, LOCK_SH | LOCK_NB), 0);  // held while registered
    UnregisterPort(30);
    EXPECT_EQ(::flock(probe, LOCK_SH | LOCK_NB), 0);  // the file it had is free now
    ::close(probe);
    EXPECT_FALSE(fs::exists(lockPath));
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

TEST_F(PortMapTest, MapDirectoryThatCannotBeTrustedIsNotUsedAndSaysWhy)
{
    const std::string elsewhere = map.Directory() + "/elsewhere";
    const struct {
        const char* what;
        std::function<bool()> spoil;  // false when this machine cannot set the case up
        std::string problem;
    } cases[] = {
        {"writable by others", [&] { return ::chmod(mapDirectory.c_str(), 0777) == 0; },
         "other users can write to it"},
        {"writable by the group", [&] { return ::chmod(mapDirectory.c_str(), 0770) == 0; },
         "other users can write to it"},
        {"another user's", [&] { return ::chown(mapDirectory.c_str(), 4242, 4242) == 0; },
         "it belongs to another user (uid 4242)"},
        {"a symbolic link",
         [&] {
             fs::rename(mapDirectory, elsewhere);
             fs::create_directory_symlink(elsewhere, mapDirectory);
             return true;
         },
         "it is a symbolic link"},
        {"a file",
         [&] {
             fs::remove_all(mapDirectory);
             std::ofstream(mapDirectory) << "";
             return true;
         },
         "it is not a directory"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(RegisterPort(7, LiveTarget(), ""));
        EXPECT_EQ(PortMapDirectoryProblem(), "") << c.what;
        if (!c.spoil()) {
            fs::remove_all(mapDirectory);  // giving a directory away needs root
            continue;
        }
        EXPECT_EQ(PortMapDirectoryProblem(), c.problem) << c.what;
        EXPECT_TRUE(ReadPortMap().empty()) << c.what;
        EXPECT_EQ(ResolveComNumber(7), std::nullopt) << c.what;
        errno = 0;
        EXPECT_FALSE(RegisterPort(8, LiveTarget(), "")) << c.what;
        EXPECT_EQ(errno, EPERM) << c.what;
        fs::remove_all(mapDirectory);
        fs::remove_all(elsewhere);
    }
    EXPECT_EQ(PortMapDirectoryProblem(), "");  // a missing map is no problem: it is made when needed
}

TEST_F(PortMapTest, MapEntryNumberKnowsOnlyPathsInsideTheMap)
{
    ASSERT_TRUE(RegisterPort(7, LiveTarget(), ""));
    EXPECT_EQ(MapEntryNumber(mapDirectory + "/com7"), 7u);
    EXPECT_EQ(MapEntryNumber(mapDirectory + "/../corvane-ports/com12"), 12u);  // need not exist
    EXPECT_EQ(MapEntryNumber(mapDirectory + "/com07"), std::nullopt);
    EXPECT_EQ(MapEntryNumber(mapDirectory + "/com7.name"), std::nullopt);
    EXPECT_EQ(MapEntryNumber(map.Directory() + "/com7"), std::nullopt);
    EXPECT_EQ(MapEntryNumber("/dev/ttyS0"), std::nullopt);
    EXPECT_EQ(MapEntryNumber("com7"), std::nullopt);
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

TEST_F(PortMapTest, StaleEntryGivesItsNumberBackToTheRealDevice)
{
    // As if missing: COM1 is /dev/ttyS0 again, where the machine has one.
    LinkByHand("com1", LiveTarget());
    EXPECT_EQ(ResolveComNumber(1), RealNodeOf("/dev/ttyS0"));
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
