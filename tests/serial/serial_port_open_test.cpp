// Tests of SerialPort's open: by display name or device path, the line's settings made and given back, a
// busy or failing port, and what is reported while closed.

#include <gtest/gtest.h>
#include <termios.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>

#include "serial/custom_line_speed.h"
#include "serial/serial_device.h"
#include "tests/common/trace_capture.h"
#include "tests/serial/serial_port_fixture.h"

namespace corvane {
namespace {

using namespace corvane::testing;

TEST_F(SerialPortTest, OpensByDisplayNameAndTracesTheDevice)
{
    testing::TraceCapture trace;
    // Starting at 99 lets the check below tell a written 0 from an argument that Open never
    // touched.
    std::uint32_t error = 99;
    ASSERT_TRUE(port.Open(kCaller, kPortName, 57600, 8, kOneStopBit, kParityNone, false, error));
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(port.IsOpen());
    std::string name;
    std::uint32_t baud = 0;
    ASSERT_TRUE(port.GetOpenSettings(name, baud));
    EXPECT_EQ(name, kPortName);
    EXPECT_EQ(baud, 57600u);
    EXPECT_EQ(port.GetBaudRate(), 57600u);
    EXPECT_EQ(pty.HostBaudRate(), 57600u);

    const std::vector<std::string> texts = trace.Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "SerialPort::Open() - Tester() - opening comm port " + DevicePath() + ".\n");
    // regex_match has to cover the whole text, so this trace ends at its dot with no newline,
    // unlike the one before it. The handle can't be known beforehand, so it is matched by its
    // form: eight upper-case hex digits.
    const std::regex opened(
        "SerialPort::Open\\(\\) - Opened: " + DevicePath() + " @ 57600 on handle: 0x[0-9A-F]{8}\\.");
    EXPECT_TRUE(std::regex_match(texts[1], opened)) << texts[1];
}

// A false return must leave both out-arguments as they were. GetBaudRate answers even before the
// first open, with 115200, so its value can't tell a caller whether the port is open.
TEST_F(SerialPortTest, ClosedPortReportsNoSettings)
{
    std::string name = "untouched";
    std::uint32_t baud = 1;
    EXPECT_FALSE(port.GetOpenSettings(name, baud));
    EXPECT_EQ(name, "untouched");
    EXPECT_EQ(baud, 1u);
    EXPECT_EQ(port.GetBaudRate(), 115200u);
    ASSERT_TRUE(OpenPort(port));
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(port.GetOpenSettings(name, baud));
}

TEST_F(SerialPortTest, HostMakesTheLineRawWithoutHandshakeAtItsSpeed)
{
    const struct {
        std::uint32_t baudRate;
        std::int32_t stopBits;
        bool twoStopBits;
    } cases[] = {{115200, kOneStopBit, false}, {57600, kTwoStopBits, true}, {9600, kOneStopBit, false},
        {14400, kOneStopBit, false}}; // 14400 has no termios constant
    for (const auto& c : cases) {
        // The far end leaves the line cooked, with every handshake on.
        termios cooked{};
        // A pseudo-terminal's settings can be reached from its master side, so what is set here is
        // what the host's side finds when it opens, and what Open makes of it can be read back the
        // same way.
        ASSERT_EQ(tcgetattr(pty.MasterFd(), &cooked), 0);
        cooked.c_iflag |= IXON | IXOFF | IXANY | ICRNL | BRKINT;
        cooked.c_oflag |= OPOST;
        cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
        cooked.c_cflag |= CRTSCTS | CSTOPB;
        cooked.c_cflag &= ~CLOCAL; // (a pty keeps CREAD whatever is asked)
        // 1200 is none of the speeds under test, so a matching speed afterwards has to come from
        // Open.
        cfsetispeed(&cooked, B1200);
        cfsetospeed(&cooked, B1200);
        ASSERT_EQ(tcsetattr(pty.MasterFd(), TCSANOW, &cooked), 0);

        ASSERT_TRUE(OpenPort(port, c.baudRate, c.stopBits)) << c.baudRate;
        termios seen{};
        ASSERT_EQ(tcgetattr(pty.MasterFd(), &seen), 0);
        EXPECT_EQ(pty.HostBaudRate(), c.baudRate);
        EXPECT_EQ(seen.c_iflag & (IXON | IXOFF | IXANY | ICRNL | BRKINT), 0u);
        EXPECT_EQ(seen.c_oflag & OPOST, 0u);
        EXPECT_EQ(seen.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        // CSIZE covers several bits, so the whole field is compared with CS8. CRTSCTS is in the
        // mask but not in the expected value, which means it has to be off.
        EXPECT_EQ(seen.c_cflag & (CRTSCTS | CLOCAL | CREAD | CSIZE), CLOCAL | CREAD | CS8);
        EXPECT_EQ((seen.c_cflag & CSTOPB) != 0, c.twoStopBits) << "stop-bit code " << c.stopBits;
        port.Close();
    }
}

TEST_F(SerialPortTest, OpenOnAnOpenPortClosesItFirst)
{
    ASSERT_TRUE(OpenPort(port));
    testing::TraceCapture trace;
    // Still held, the second open would find the port busy.
    ASSERT_TRUE(OpenPort(port, 57600));
    EXPECT_EQ(pty.HostBaudRate(), 57600u);
    // Closing on the way adds no trace line of its own, so the count stays at two. The exchange
    // below then shows that the new handle carries data.
    EXPECT_EQ(trace.Texts().size(), 2u); // opening, opened: no failure
    ASSERT_TRUE(port.Write("ok", 2));
    EXPECT_EQ(ReceiveAtFarEnd(2), "ok");
}

TEST_F(SerialPortTest, SecondOpenerFindsThePortBusy)
{
    ASSERT_TRUE(OpenPort(port));
    {
        SerialPort other;
        testing::TraceCapture trace;
        std::uint32_t error = 0;
        EXPECT_FALSE(other.Open(kCaller, kPortName, 115200, 8, 0, 0, false, error));
        EXPECT_EQ(error, static_cast<std::uint32_t>(EBUSY));
        EXPECT_FALSE(other.IsOpen());
        EXPECT_EQ(CountOf(trace.Texts(),
                      std::string("SerialPort::Open() - CreateFile failed on: ") + kPortName
                          + ", reason: " + std::strerror(EBUSY) + ".\n"),
            1u);
    }
    // The failed opener took nothing away from the holder.
    ASSERT_TRUE(port.Write("still", 5));
    EXPECT_EQ(ReceiveAtFarEnd(5), "still");
    {
        // The order matters: port lets go first, other then takes the device, and the end of the
        // block destroys other, so the last open finds the device free again.
        SerialPort other;
        port.Close();
        EXPECT_TRUE(OpenPort(other));
    } // destruction closes
    EXPECT_TRUE(OpenPort(port));
}

TEST_F(SerialPortTest, APortAnotherProgramHoldsExclusivelyIsRefusedEvenToRoot)
{
    // The kernel lets a privileged process open a terminal in spite of TIOCEXCL, so when the tests
    // run as root the EBUSY has to come from a check of the port's own.
    ASSERT_TRUE(pty.SetExclusive(true)); // the other program's TIOCEXCL
    std::uint32_t error = 0;
    EXPECT_FALSE(port.Open(kCaller, kPortName, 115200, 8, 0, 0, false, error));
    EXPECT_EQ(error, static_cast<std::uint32_t>(EBUSY));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(pty.IsHeldExclusively()); // its flag stays as it set it

    // A port nobody holds: the flag is set while it is open, cleared at close.
    ASSERT_TRUE(pty.SetExclusive(false));
    ASSERT_TRUE(OpenPort(port));
    EXPECT_TRUE(pty.IsHeldExclusively());
    port.Close();
    EXPECT_FALSE(pty.IsHeldExclusively());
}

TEST_F(SerialPortTest, FailedDeviceOpenKeepsNameAndSettings)
{
    ASSERT_TRUE(OpenPort(port, 57600));
    const char* names[] = {
        "Bench Adapter (COM250)", // no such port
        "Bench Adapter", // no COM: port 0
        "Bench COM adapter", // COM without a digit: port 0
    };
    for (const char* name : names) {
        testing::TraceCapture trace;
        std::uint32_t error = 0;
        // The requested speed, data bits, stop bits and parity all differ from the held ones, so
        // any value that leaked in from the failed open would show. The first of these calls also
        // closes the port opened above.
        EXPECT_FALSE(port.Open(kCaller, name, 9600, 7, kTwoStopBits, kParityEven, false, error)) << name;
        EXPECT_EQ(error, static_cast<std::uint32_t>(ENOENT)) << name;
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.GetPortName(), kPortName);
        EXPECT_EQ(port.GetBaudRate(), 57600u);
        EXPECT_EQ(port.GetDataBits(), 8);
        EXPECT_EQ(port.GetStopBits(), kOneStopBit);
        EXPECT_EQ(port.GetParity(), kParityNone);
        const std::vector<std::string> texts = trace.Texts();
        ASSERT_EQ(texts.size(), 2u) << name;
        EXPECT_EQ(texts[1],
            std::string("SerialPort::Open() - CreateFile failed on: ") + name + ", reason: " + std::strerror(ENOENT)
                + ".\n");
    }
}

// Unlike a name that leads nowhere, these cases get as far as an open device whose configuration
// is then refused. The error is EINVAL, and by that time the new name has been taken, while speed,
// data bits and parity still hold the last values that worked.
TEST_F(SerialPortTest, FailedConfigurationTakesTheNameButNotTheSettings)
{
    ASSERT_TRUE(OpenPort(port, 57600));
    const struct {
        std::uint32_t baudRate;
        std::int32_t dataBits, stopBits, parity;
    } cases[] = {{0, 8, 0, 0}, {5000000, 8, 0, 0}, {9600, 9, 0, 0}, {9600, 8, 0, 7},
        {9600, 8, 1, 0}, // one and a half stop bits: not to be taken as two
        {9600, 8, 3, 0}};
    // The label is new but the number in brackets is the same, so it leads to the same device and
    // the refusal can only concern the settings.
    const std::string otherName = "Another label (COM7)";
    for (const auto& c : cases) {
        testing::TraceCapture trace;
        std::uint32_t error = 0;
        EXPECT_FALSE(port.Open(kCaller, otherName, c.baudRate, c.dataBits, c.stopBits, c.parity, false, error));
        EXPECT_EQ(error, static_cast<std::uint32_t>(EINVAL));
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.GetPortName(), otherName);
        EXPECT_EQ(port.GetBaudRate(), 57600u);
        EXPECT_EQ(port.GetDataBits(), 8);
        EXPECT_EQ(port.GetParity(), kParityNone);
        EXPECT_EQ(trace.Texts().back(),
            "SerialPort::Open() - SetCommState() failed on: " + otherName + ", reason: " + std::strerror(EINVAL)
                + ".\n");
        port.PurgeReceiveBuffer(); // nothing held after the failure
        ASSERT_TRUE(OpenPort(port, 57600)); // and the device was let go
    }
}

// The line as another program set it up: cooked, handshakes on, a speed
// without a termios constant.
termios CookedLine(int masterFd)
{
    termios cooked{};
    tcgetattr(masterFd, &cooked);
    cooked.c_iflag |= IXON | IXOFF | ICRNL | BRKINT;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    cooked.c_cflag |= CRTSCTS | CSTOPB | HUPCL;
    // These differ from the usual defaults of 1 and 0, so finding them again later shows that they
    // were given back and not merely reset.
    cooked.c_cc[VMIN] = 4;
    cooked.c_cc[VTIME] = 7;
    return cooked;
}

// Each case lets the line go by a different route, and the same comparison follows: the flags,
// VMIN, VTIME and the speed must equal those read just before the port was used.
TEST_F(SerialPortTest, LetsTheLineGoWithTheSettingsItFound)
{
    const struct {
        const char* what;
        std::function<void()> use;
    } cases[] = {
        {"open and close",
            [this] {
                OpenPort(port, 57600);
                port.Close();
            }},
        {"destruction",
            [this] {
                SerialPort other;
                OpenPort(other, 230400, kTwoStopBits);
            }},
        {"change, then close",
            [this] {
                std::uint32_t error = 0;
                OpenPort(port, 57600);
                // A change closes the port and opens it again, so the final Close must give back
                // the cooked state found at the start, not the raw 57600 line in between.
                port.ChangeBaudRateAndParity("T", 115200, kParityEven, error);
                port.Close();
            }},
        {"failed change",
            [this] {
                std::uint32_t error = 0;
                OpenPort(port, 57600);
                // One and a half stop bits are refused, which leaves the port closed, so this case
                // needs no Close.
                port.ChangeSettings("T", 57600, 8, kOneAndHalfStopBits, kParityNone, false, error);
            }},
    };
    for (const auto& c : cases) {
        termios cooked = CookedLine(pty.MasterFd());
        ASSERT_EQ(tcsetattr(pty.MasterFd(), TCSANOW, &cooked), 0);
        int error = 0;
        // This has to follow tcsetattr, which also sets the speed held in cooked and would
        // overwrite the 14400.
        ASSERT_TRUE(SetCustomLineSpeed(pty.MasterFd(), 14400, error));
        termios before{};
        ASSERT_EQ(tcgetattr(pty.MasterFd(), &before), 0); // as the line keeps them

        c.use();
        ASSERT_FALSE(port.IsOpen()) << c.what;
        termios after{};
        ASSERT_EQ(tcgetattr(pty.MasterFd(), &after), 0);
        EXPECT_EQ(after.c_iflag, before.c_iflag) << c.what;
        EXPECT_EQ(after.c_oflag, before.c_oflag) << c.what;
        EXPECT_EQ(after.c_lflag, before.c_lflag) << c.what;
        EXPECT_EQ(after.c_cflag, before.c_cflag) << c.what;
        EXPECT_EQ(after.c_cc[VMIN], 4) << c.what;
        EXPECT_EQ(after.c_cc[VTIME], 7) << c.what;
        EXPECT_EQ(pty.HostBaudRate(), 14400u) << c.what;
    }
}

TEST_F(SerialPortTest, OpensOnlyTerminals)
{
    const std::string file = map.Directory() + "/not-a-port";
    // The temporary stream is closed at the end of this statement, so the content is in the file
    // before the first Open.
    std::ofstream(file) << "keep";
    ASSERT_TRUE(RegisterPort(8, "/dev/null", "Null Bench (COM8)"));
    // The same /dev/null gives ENOTTY when named by its path and ENOENT when reached through its
    // display name, so the error depends on the way the name was resolved.
    const struct {
        std::string name;
        int error;
    } cases[] = {
        {file, ENOTTY},
        {map.Directory(), ENOTTY},
        {"/dev/null", ENOTTY},
        {"/dev/zero", ENOTTY},
        {"Null Bench (COM8)", ENOENT}, // a map entry that leads to no terminal does not count
        {map.Directory() + "/missing", ENOENT},
    };
    for (const auto& c : cases) {
        testing::TraceCapture trace;
        std::uint32_t error = 0;
        EXPECT_FALSE(port.Open(kCaller, c.name, 9600, 8, kOneStopBit, kParityNone, false, error)) << c.name;
        EXPECT_EQ(error, static_cast<std::uint32_t>(c.error)) << c.name;
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(trace.Texts().back(),
            "SerialPort::Open() - CreateFile failed on: " + c.name + ", reason: " + DeviceErrorText(c.error) + ".\n");
    }
    std::string content;
    // The text must have survived the refused open, which may neither truncate the file nor write
    // to it.
    std::getline(std::ifstream(file), content);
    EXPECT_EQ(content, "keep");
}

TEST_F(SerialPortTest, ADevicePathOpensThatDeviceWhateverTheMapSays)
{
    PseudoTerminal other;
    ASSERT_TRUE(other.Open());
    std::uint32_t error = 0;
    testing::TraceCapture trace;
    ASSERT_TRUE(port.Open(kCaller, other.SlavePath(), 57600, 8, kOneStopBit, kParityNone, false, error));
    EXPECT_EQ(port.GetPortName(), other.SlavePath());
    EXPECT_EQ(trace.Texts().front(), "SerialPort::Open() - Tester() - opening comm port " + other.SlavePath() + ".\n");
    ASSERT_TRUE(port.Write("path", 4));
    std::string got(4, '\0');
    // Cutting the string to the count received makes a short read show up as a shorter text, not
    // as one padded with zeros.
    got.resize(other.ReadExactly(got.data(), got.size(), kGenerousMs));
    EXPECT_EQ(got, "path");
    EXPECT_EQ(ReceiveAtFarEnd(1), ""); // nothing went to COM7's line
    // The change takes no port name, so the re-open has to work from the stored one, which here is
    // the path and not a display name.
    EXPECT_TRUE(port.ChangeBaudRate("T", 9600, error)); // a re-open finds the same device
    EXPECT_EQ(other.HostBaudRate(), 9600u);
}

} // namespace
} // namespace corvane
