#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "serial/device_enumerator.h"
#include "serial/port_map.h"
#include "tests/common/temp_port_map.h"
#include "tests/common/trace_capture.h"
#include "tools/pty/pseudo_terminal.h"

namespace corvane {
namespace {

class DeviceEnumeratorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(line.Open()); }

    // A terminal for map entries to lead to (only terminals are listed).
    const std::string& Line() const { return line.SlavePath(); }

    // The entries one enumeration appends, with its traces.
    std::vector<std::string> Enumerate(std::vector<std::string>* texts = nullptr)
    {
        std::vector<std::string> list;
        testing::TraceCapture trace;
        EXPECT_TRUE(enumerator.EnumDevices(list));
        if (texts != nullptr) {
            *texts = trace.Texts();
        }
        return list;
    }

    testing::TempPortMap map;
    PseudoTerminal line;
    DeviceEnumerator enumerator;
};

TEST_F(DeviceEnumeratorTest, ListsPortMapEntriesAfterTheHardware)
{
    const std::vector<std::string> hardware = Enumerate();
    ASSERT_TRUE(RegisterPort(41, Line(), ""));
    ASSERT_TRUE(RegisterPort(40, Line(), "Reader Simulator (COM40)"));
    std::vector<std::string> texts;
    const std::vector<std::string> list = Enumerate(&texts);

    std::vector<std::string> expected = hardware;
    expected.push_back("Reader Simulator (COM40)");
    expected.push_back("Virtual Serial Port (COM41)");
    EXPECT_EQ(list, expected);

    ASSERT_GE(texts.size(), 8u);
    EXPECT_EQ(texts.front(), "EnumDevices(0X7)\n");
    EXPECT_EQ(texts.back(), " " + std::to_string(list.size()) + " devices found\n");
    const std::vector<std::string> lastEntries(texts.end() - 7, texts.end() - 1);
    EXPECT_EQ(lastEntries, (std::vector<std::string>{
                               " Property 0XC = Reader Simulator (COM40)\n",
                               " Property 0X4 = \n",
                               " Custom property PortName = COM40\n",
                               " Property 0XC = Virtual Serial Port (COM41)\n",
                               " Property 0X4 = \n",
                               " Custom property PortName = COM41\n",
                           }));
}

TEST_F(DeviceEnumeratorTest, AppendsWithoutClearing)
{
    ASSERT_TRUE(RegisterPort(50, Line(), "Bench (COM50)"));
    const std::vector<std::string> once = Enumerate();
    ASSERT_FALSE(once.empty());

    std::vector<std::string> list{"kept"};
    testing::TraceCapture trace;
    EXPECT_TRUE(enumerator.EnumDevices(list));
    EXPECT_TRUE(enumerator.EnumDevices(list));
    std::vector<std::string> expected{"kept"};
    expected.insert(expected.end(), once.begin(), once.end());
    expected.insert(expected.end(), once.begin(), once.end());
    EXPECT_EQ(list, expected);
    // Each run counts only what it appended.
    const std::string found = " " + std::to_string(once.size()) + " devices found\n";
    const std::vector<std::string> texts = trace.Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), found), 2);
}

TEST_F(DeviceEnumeratorTest, PortMapEntryTakesThePlaceOfTheDeviceWithItsNumber)
{
    const std::vector<std::string> hardware = Enumerate();
    if (hardware.empty()) {
        GTEST_SKIP() << "no serial hardware on this machine";
    }
    // Every hardware name ends in "(COM<n>)": map each number to a bench name.
    std::vector<std::string> expected;
    for (const std::string& name : hardware) {
        const std::size_t open = name.rfind("(COM");
        ASSERT_NE(open, std::string::npos) << name;
        const auto number = static_cast<std::uint32_t>(std::stoul(name.substr(open + 4)));
        const std::string bench = "Bench " + name.substr(open);
        ASSERT_TRUE(RegisterPort(number, Line(), bench));
        expected.push_back(bench);
    }
    std::vector<std::string> list = Enumerate();
    std::sort(list.begin(), list.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(list, expected);
}

}  // namespace
}  // namespace corvane
