// corvane monitor on several readers at once, and on one that comes and goes.
#include <signal.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

#include "tests/cli/cli_fixture.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

std::string LostLine(const std::string& port)
{
    return "corvane: lost the reader: " + port
        + " hung up (adapter unplugged or reader gone); it is opened again when it is back";
}

std::string BackLine(const std::string& port)
{
    return "corvane: " + port + " is open again";
}

class MonitorManyTest : public ManyReadersTest {
protected:
    // The reader sends a card; the tool prints it as the next JSON line, tagged with the reader's port.
    void ExpectRead(ReaderSimulator& reader, const std::string& port, std::uint8_t facility, std::uint16_t tag)
    {
        reader.QueueCardRead(facility, tag);
        const std::optional<std::string> line = monitor->OutputLine(kTimeoutMs);
        ASSERT_TRUE(line.has_value()) << "no line for " << port;
        const nlohmann::json read = nlohmann::json::parse(*line, nullptr, false);
        ASSERT_TRUE(read.is_object()) << *line;
        EXPECT_EQ(read["port"], port) << *line;
        EXPECT_EQ(read["facilityCode"], facility) << *line;
        EXPECT_EQ(read["tagId"], tag) << *line;
        EXPECT_EQ(read["checksOk"], true) << *line;
    }

    std::unique_ptr<ChildProcess> monitor;
};

TEST_F(MonitorManyTest, TwoReadersOneUnpluggedAndBackWhileTheOtherGoesOn)
{
    auto first = StartReaderAt(203);
    auto second = StartReaderAt(204);
    ASSERT_TRUE(first && second);
    monitor = StartCorvane({"monitor", "--all", "--format", "json"});
    ASSERT_TRUE(ToolListensTo({first.get(), second.get()}));
    EXPECT_EQ(monitor->ErrorLine(kTimeoutMs), "port: " + NameOf(203) + " " + first->SlavePath());
    EXPECT_EQ(monitor->ErrorLine(kTimeoutMs), "port: " + NameOf(204) + " " + second->SlavePath());
    ExpectRead(*first, NameOf(203), 1, 1);
    ExpectRead(*second, NameOf(204), 2, 2);

    Unplug(second, 204);
    EXPECT_EQ(monitor->ErrorLine(kTimeoutMs), LostLine(NameOf(204)));
    ExpectRead(*first, NameOf(203), 3, 3);

    second = StartReaderAt(204);
    ASSERT_TRUE(second);
    EXPECT_EQ(monitor->ErrorLine(kTimeoutMs), BackLine(NameOf(204)));
    ASSERT_TRUE(ToolListensTo({second.get()}));
    ExpectRead(*second, NameOf(204), 4, 4);
    ExpectRead(*first, NameOf(203), 5, 5);

    monitor->Signal(SIGTERM);
    EXPECT_EQ(monitor->Wait(kTimeoutMs), 0);
    EXPECT_EQ(monitor->RestOfOutput(kTimeoutMs), "");
    EXPECT_EQ(monitor->RestOfErrors(kTimeoutMs),
        "corvane: stopped by SIGTERM; card reads: " + NameOf(203) + " 3, " + NameOf(204) + " 2\n");
}

// With one port the loss ends the tool (tested with the monitor's other
// behaviours) unless it is asked to keep going; its lines stay untagged.
TEST_F(MonitorManyTest, OneReaderWithKeepGoingIsOpenedAgainWhenBack)
{
    auto reader = StartReaderAt(203);
    ASSERT_TRUE(reader);
    monitor = StartCorvane({"monitor", "--keep-going"});
    ASSERT_TRUE(ToolListensTo({reader.get()}));
    EXPECT_EQ(monitor->ErrorLine(kTimeoutMs), "port: " + NameOf(203) + " " + reader->SlavePath());
    reader->QueueCardRead(1, 1);
    EXPECT_EQ(monitor->OutputLine(kTimeoutMs), "1A8080008000000000000000 | Facility Code: 1 Tag ID: 1");

    Unplug(reader, 203);
    EXPECT_EQ(monitor->ErrorLine(kTimeoutMs), LostLine(NameOf(203)));
    reader = StartReaderAt(203);
    ASSERT_TRUE(reader);
    EXPECT_EQ(monitor->ErrorLine(kTimeoutMs), BackLine(NameOf(203)));
    ASSERT_TRUE(ToolListensTo({reader.get()}));
    reader->QueueCardRead(123, 45678);
    EXPECT_EQ(
        monitor->OutputLine(kTimeoutMs), "1ABDD93740" + std::string(14, '0') + " | Facility Code: 123 Tag ID: 45678");

    monitor->Signal(SIGINT);
    EXPECT_EQ(monitor->Wait(kTimeoutMs), 0);
    EXPECT_EQ(monitor->RestOfErrors(kTimeoutMs), "corvane: stopped by SIGINT; card reads: " + NameOf(203) + " 2\n");
}

// A reader that hangs up in the middle of a record leaves half a read in
// the line; the reader that comes back starts with a clean slate, so its
// read is shown as sent and not glued to the torn one.
TEST_F(MonitorManyTest, AReadCutOffByAHangUpIsNotJoinedToTheNextOne)
{
    ReaderSimulatorOptions tearing;
    tearing.application.hangUpInCardRead = 1;
    auto reader = StartReaderAt(203, tearing);
    ASSERT_TRUE(reader);
    monitor = StartCorvane({"monitor", "--keep-going"});
    ASSERT_TRUE(ToolListensTo({reader.get()}));
    EXPECT_EQ(monitor->ErrorLine(kTimeoutMs), "port: " + NameOf(203) + " " + reader->SlavePath());
    reader->QueueCardRead(9, 999); // only its first half reaches the line
    EXPECT_EQ(monitor->ErrorLine(kTimeoutMs), LostLine(NameOf(203)));
    Unplug(reader, 203);
    reader = StartReaderAt(203);
    ASSERT_TRUE(reader);
    EXPECT_EQ(monitor->ErrorLine(kTimeoutMs), BackLine(NameOf(203)));
    ASSERT_TRUE(ToolListensTo({reader.get()}));
    reader->QueueCardRead(123, 45678);
    EXPECT_EQ(
        monitor->OutputLine(kTimeoutMs), "1ABDD93740" + std::string(14, '0') + " | Facility Code: 123 Tag ID: 45678");

    monitor->Signal(SIGINT);
    EXPECT_EQ(monitor->Wait(kTimeoutMs), 0);
    EXPECT_EQ(monitor->RestOfOutput(kTimeoutMs), "");
}

// One adapter held by another program when --all starts: the others are
// watched meanwhile, and it is opened once the other program lets it go.
TEST_F(MonitorManyTest, WithAllABusyPortIsTriedAgainWhileTheOthersAreWatched)
{
    auto first = StartReaderAt(203);
    ASSERT_TRUE(first);
    PseudoTerminal held;
    ASSERT_TRUE(held.Open());
    ASSERT_TRUE(RegisterPort(204, held.SlavePath(), NameOf(204)));
    ASSERT_TRUE(held.SetExclusive(true)); // the other program's hold
    monitor = StartCorvane({"monitor", "--all", "--format", "json"});
    EXPECT_EQ(monitor->ErrorLine(kTimeoutMs), "port: " + NameOf(203) + " " + first->SlavePath());
    EXPECT_EQ(monitor->ErrorLine(kTimeoutMs),
        "corvane: Unable to open: " + NameOf(204) + ", reason: " + std::strerror(EBUSY)
            + "; it is tried again while the others are watched");
    ASSERT_TRUE(ToolListensTo({first.get()}));
    ExpectRead(*first, NameOf(203), 1, 1);

    ASSERT_TRUE(held.SetExclusive(false)); // the other program lets go
    EXPECT_EQ(monitor->ErrorLine(kTimeoutMs), "corvane: " + NameOf(204) + " is open");
    ASSERT_TRUE(WaitFor([&] { return held.IsHeldExclusively() && held.HostBaudRate() == 57600; }, kTimeoutMs));
    std::this_thread::sleep_for(kListenSettle);
    ASSERT_TRUE(held.WriteAll("1A8080008000000000000000\r\n", 26)); // facility 1, tag 1
    const std::optional<std::string> line = monitor->OutputLine(kTimeoutMs);
    ASSERT_TRUE(line.has_value());
    EXPECT_NE(line->find("\"port\":\"" + NameOf(204) + "\""), std::string::npos) << *line;
    EXPECT_NE(line->find("\"tagId\":1,"), std::string::npos) << *line;

    monitor->Signal(SIGTERM);
    EXPECT_EQ(monitor->Wait(kTimeoutMs), 0);
    std::string written(64, '\0');
    EXPECT_EQ(held.Read(written.data(), written.size(), 0), 0u); // the monitor wrote nothing to it
}

// Several --port name several readers; the text lines say whose each is.
TEST_F(MonitorManyTest, SeveralPortsTagTheirTextLines)
{
    auto first = StartReaderAt(203);
    auto second = StartReaderAt(204);
    ASSERT_TRUE(first && second);
    monitor = StartCorvane({"--port", "COM204", "monitor", "--port", NameOf(203), "--count", "2"});
    ASSERT_TRUE(ToolListensTo({first.get(), second.get()}));
    second->QueueCardRead(1, 1);
    EXPECT_EQ(monitor->OutputLine(kTimeoutMs), "COM204: 1A8080008000000000000000 | Facility Code: 1 Tag ID: 1");
    first->SetSerialMode(2);
    first->QueueCardRead(1, 1);
    EXPECT_EQ(monitor->OutputLine(kTimeoutMs), NameOf(203) + ": 0100060200020B | Facility Code: 1 Tag ID: 1");
    EXPECT_EQ(monitor->Wait(kTimeoutMs), 0);
}

} // namespace
