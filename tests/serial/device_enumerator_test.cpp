/*
 * Checks how the list of serial ports is built from a hardware scan and the entries of a port map.
 * The enumerator takes its scan as a function, so the tests supply fixed ports and choose whether
 * the scan counts as complete. Map entries are registered in a temporary port map and lead to a
 * pseudo-terminal opened for each test. The order and wording of the trace are compared as well as
 * the list. The tests after the fixture's cover the choice of a device link, the filter for real
 * serial ports and a scan of the machine itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "serial/device_enumerator.h"
#include "serial/port_map.h"
#include "tests/common/temp_port_map.h"
#include "tests/common/trace_capture.h"
#include "tools/pty/pseudo_terminal.h"

namespace corvane {
namespace {

// Builds the display name from its parts: number 34 with "USB Serial Port" gives "USB Serial Port
// (COM34)". The defaults suit tests in which neither the node nor the adapter matters.
HardwarePort Hardware(std::uint32_t com, const std::string& name, const std::string& service,
    const std::string& node = "/dev/null", std::optional<UsbAdapter> usb = std::nullopt)
{
    return {{com, name + " (COM" + std::to_string(com) + ")", node}, service, std::move(usb)};
}

// Two ports of the machine's own, as a scan finds them.
const std::vector<HardwarePort> kTwoPorts = {
    Hardware(1, "Communications Port", "serial8250"),
    Hardware(34, "USB Serial Port", "ftdi_sio"),
};

// The leading colons are needed: inside corvane, plain testing means corvane::testing, where the
// helpers live, not the GoogleTest namespace.
class DeviceEnumeratorTest : public ::testing::Test {
protected:
    // An enumerator whose hardware is the given ports; the scan ends as `complete` says.
    static DeviceEnumerator WithHardware(std::vector<HardwarePort> ports, bool complete = true)
    {
        // The ports are captured by value, so the returned enumerator does not depend on the
        // argument and can scan repeatedly with the same result.
        return DeviceEnumerator([ports, complete](std::vector<HardwarePort>& found) {
            found.insert(found.end(), ports.begin(), ports.end());
            return complete;
        });
    }

    void SetUp() override { ASSERT_TRUE(line.Open()); }

    // A terminal for map entries to lead to (only terminals are listed).
    const std::string& Line() const { return line.SlavePath(); }

    testing::TempPortMap map;
    PseudoTerminal line;
};

// The trace is the framework's plain one, unit by unit: no time stamp, and the line break of each format in
// front of its unit, so no blank lines.
TEST_F(DeviceEnumeratorTest, ListsHardwareThenPortMapEntriesWithPlainTraceLines)
{
    // Registered as 41 before 40, while the list is expected by number. The empty name makes the
    // entry appear as "Virtual Serial Port (COM41)".
    ASSERT_TRUE(RegisterPort(41, Line(), ""));
    ASSERT_TRUE(RegisterPort(40, Line(), "Reader Simulator (COM40)"));
    DeviceEnumerator enumerator = WithHardware(kTwoPorts);
    std::vector<std::string> list;
    // Created after the registrations, so it holds just the units of the enumeration.
    testing::TraceCapture trace;
    EXPECT_TRUE(enumerator.EnumDevices(list));

    EXPECT_EQ(list,
        (std::vector<std::string>{"Communications Port (COM1)", "USB Serial Port (COM34)", "Reader Simulator (COM40)",
            "Virtual Serial Port (COM41)"}));
    // Map entries are traced with the same three lines as hardware, but their service is empty.
    // The closing count covers both kinds: 2 + 2 = 4.
    EXPECT_EQ(trace.Units(),
        (std::vector<std::string>{
            "\r\nEnumDevices(0X7)",
            "\r\n Property 0XC = Communications Port (COM1)",
            "\r\n Property 0X4 = serial8250",
            "\r\n Custom property PortName = COM1",
            "\r\n Property 0XC = USB Serial Port (COM34)",
            "\r\n Property 0X4 = ftdi_sio",
            "\r\n Custom property PortName = COM34",
            "\r\n Property 0XC = Reader Simulator (COM40)",
            "\r\n Property 0X4 = ",
            "\r\n Custom property PortName = COM40",
            "\r\n Property 0XC = Virtual Serial Port (COM41)",
            "\r\n Property 0X4 = ",
            "\r\n Custom property PortName = COM41",
            "\r\n 4 devices found",
        }));
}

TEST_F(DeviceEnumeratorTest, NothingPresentListsNothingAndCountsNone)
{
    DeviceEnumerator enumerator = WithHardware({});
    std::vector<std::string> list{"kept"};
    testing::TraceCapture trace;
    EXPECT_TRUE(enumerator.EnumDevices(list));
    EXPECT_EQ(list, std::vector<std::string>{"kept"});
    // The count is 0 although the caller's list already holds an entry.
    EXPECT_EQ(trace.Units(), (std::vector<std::string>{"\r\nEnumDevices(0X7)", "\r\n 0 devices found"}));
}

TEST_F(DeviceEnumeratorTest, AppendsWithoutClearing)
{
    ASSERT_TRUE(RegisterPort(50, Line(), "Bench (COM50)"));
    DeviceEnumerator enumerator = WithHardware(kTwoPorts);
    std::vector<std::string> list{"kept"};
    testing::TraceCapture trace;
    EXPECT_TRUE(enumerator.EnumDevices(list));
    EXPECT_TRUE(enumerator.EnumDevices(list));
    const std::vector<std::string> once{"Communications Port (COM1)", "USB Serial Port (COM34)", "Bench (COM50)"};
    std::vector<std::string> expected{"kept"};
    expected.insert(expected.end(), once.begin(), once.end());
    expected.insert(expected.end(), once.begin(), once.end());
    // The entry already there stays in front and each run adds its three names, 1 + 3 + 3 = 7,
    // with no check for duplicates between runs.
    EXPECT_EQ(list, expected);
    // Each run counts only what it appended.
    const std::vector<std::string> units = trace.Units();
    EXPECT_EQ(std::count(units.begin(), units.end(), "\r\n 3 devices found"), 2);
}

TEST_F(DeviceEnumeratorTest, PortMapEntryTakesThePlaceOfTheHardwarePortWithItsNumber)
{
    ASSERT_TRUE(RegisterPort(34, Line(), "Bench (COM34)"));
    DeviceEnumerator enumerator = WithHardware(kTwoPorts);
    std::vector<std::string> list;
    testing::TraceCapture trace;
    EXPECT_TRUE(enumerator.EnumDevices(list));
    EXPECT_EQ(list, (std::vector<std::string>{"Communications Port (COM1)", "Bench (COM34)"}));
    // The replaced hardware port is missing from the trace too, not just from the list.
    EXPECT_FALSE(trace.Contains("ftdi_sio"));
}

TEST_F(DeviceEnumeratorTest, ScanThatStopsShortListsWhatItFoundAndNoMapEntries)
{
    ASSERT_TRUE(RegisterPort(40, Line(), "Reader Simulator (COM40)"));
    // The scan delivers one port and then reports that it did not finish.
    DeviceEnumerator enumerator = WithHardware({kTwoPorts.front()}, false);
    std::vector<std::string> list;
    testing::TraceCapture trace;
    // The result of the scan is passed on. The port already found is still listed and counted, but
    // the map entry for COM40 is left out.
    EXPECT_FALSE(enumerator.EnumDevices(list));
    EXPECT_EQ(list, std::vector<std::string>{"Communications Port (COM1)"});
    EXPECT_EQ(trace.Units().back(), "\r\n 1 devices found");
}

// The details list the same ports as the names, each with its node; a map entry that leads to a USB adapter's node
// carries that adapter too.
TEST_F(DeviceEnumeratorTest, DetailsGiveEachPortItsNodeAndUsbAdapter)
{
    // A second terminal, so that one map entry can lead to a node that no hardware port uses.
    PseudoTerminal other;
    ASSERT_TRUE(other.Open());
    const UsbAdapter adapter{
        "0403", "6001", "A50285BI", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"};
    const std::vector<HardwarePort> hardware = {
        Hardware(1, "Communications Port", "serial8250"),
        Hardware(34, "USB Serial Port", "ftdi_sio", Line(), adapter),
    };
    // COM40 leads to the same node as the hardware port COM34 and so shares its adapter. COM41
    // leads to the other terminal and has none.
    ASSERT_TRUE(RegisterPort(40, Line(), "Bench (COM40)"));
    ASSERT_TRUE(RegisterPort(41, other.SlavePath(), ""));
    DeviceEnumerator enumerator = WithHardware(hardware);
    std::vector<PortDetails> details;
    testing::TraceCapture trace;
    EXPECT_TRUE(enumerator.EnumPortDetails(details));

    struct Expected {
        std::uint32_t com;
        std::string name;
        std::string node;
        std::optional<UsbAdapter> usb;
    };
    const Expected expected[] = {
        {1, "Communications Port (COM1)", "/dev/null", std::nullopt},
        {34, "USB Serial Port (COM34)", Line(), adapter},
        {40, "Bench (COM40)", Line(), adapter}, // the map's link followed to the adapter's node
        {41, "Virtual Serial Port (COM41)", other.SlavePath(), std::nullopt},
    };
    // Stops the test on a size mismatch, since the loop indexes both lists.
    ASSERT_EQ(details.size(), std::size(expected));
    for (std::size_t i = 0; i < details.size(); ++i) {
        EXPECT_EQ(details[i].port.comNumber, expected[i].com) << i;
        EXPECT_EQ(details[i].port.displayName, expected[i].name) << i;
        EXPECT_EQ(details[i].port.devicePath, expected[i].node) << i;
        EXPECT_EQ(details[i].usb, expected[i].usb) << i;
    }
    std::vector<std::string> names;
    // The same enumerator is asked for the names alone, which must match the details in number and
    // order.
    EXPECT_TRUE(enumerator.EnumDevices(names));
    ASSERT_EQ(names.size(), details.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i], details[i].port.displayName);
    }
}

TEST(SerialByIdLinkTest, TakesTheLinkUnderSerialById)
{
    const std::string byId = "/dev/serial/by-id/usb-Prolific_USB-Serial_Controller-if00-port0";
    // The link must lie under /dev/serial/by-id/ and have a name after the slash, wherever it
    // stands in the list. The bare directory and the similar by-idx both give an empty string.
    const struct {
        std::vector<std::string> links;
        std::string link;
    } cases[] = {
        {{"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", byId}, byId},
        {{byId, "/dev/serial/by-path/x"}, byId},
        {{"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"}, ""},
        {{"/dev/serial/by-id/"}, ""},
        {{"/dev/serial/by-idx/usb-X"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        // An empty list has no front element, so the message avoids asking for one.
        EXPECT_EQ(SerialByIdLink(c.links), c.link) << (c.links.empty() ? "" : c.links.front());
    }
}

// Which ttys are serial ports backed by hardware: the built-in UART nodes need a UART type other than unknown,
// which the placeholder nodes of ports that are not there lack.
TEST(HardwareSerialPortTest, KeepsAdaptersAndRealUartsDropsPlaceholders)
{
    // A null pointer stands for a missing driver or UART type. Type "0" drops ttyS4 but not
    // ttyUSB12, because the type matters for the built-in ports alone. Without a driver a node is
    // dropped whatever its name, and ttyAMA0 is dropped in spite of its driver and type.
    const struct {
        const char* sysname;
        const char* driver;
        const char* uartType;
        bool kept;
    } cases[] = {
        {"ttyUSB0", "ftdi_sio", nullptr, true},
        {"ttyUSB12", "cp210x", "0", true},
        {"ttyACM0", "cdc_acm", nullptr, true},
        {"ttyS0", "serial8250", "4", true},
        {"ttyS4", "serial8250", "0", false},
        {"ttyS1", "serial8250", nullptr, false},
        {"ttyS0", nullptr, "4", false},
        {"ttyUSB0", nullptr, nullptr, false},
        {"ttyACM3", nullptr, nullptr, false},
        {"tty1", "tty", nullptr, false},
        {"ttyAMA0", "uart-pl011", "90", false},
        {"pts0", "pty", nullptr, false},
    };
    for (const auto& c : cases) {
        // Null pointers are replaced by "none" so that the failure message stays readable.
        EXPECT_EQ(IsHardwareSerialPort(c.sysname, c.driver, c.uartType), c.kept)
            << c.sysname << " driver " << (c.driver ? c.driver : "none") << " type "
            << (c.uartType ? c.uartType : "none");
    }
}

// The machine's own scan runs to its end, and lists only ports whose names a port can be opened by.
TEST(HardwareSerialPortTest, UdevScanRunsAndNamesEachPortByItsComNumber)
{
    std::vector<HardwarePort> ports;
    EXPECT_TRUE(ScanUdevSerialPorts(ports));
    // On a machine without serial ports the loop has nothing to check, and the test then shows
    // only that the scan finished.
    for (const HardwarePort& port : ports) {
        EXPECT_NE(port.port.displayName.find("(COM" + std::to_string(port.port.comNumber) + ")"), std::string::npos)
            << port.port.displayName;
        EXPECT_FALSE(port.service.empty()) << port.port.displayName;
    }
}

} // namespace
} // namespace corvane
