/*
 * Checks the functions that turn plain numbers into termios settings and errno values into text,
 * without opening a device. MakeLineSettings starts from the settings a terminal already has and
 * fills its last argument, so most tests feed it the deliberately awkward terminal from
 * CookedWithHandshake and compare selected bits of the result. Tables of cases cover the frame
 * codes, the refused values and the baud rates.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "serial/serial_device.h"

namespace corvane {
namespace {

// A cooked terminal with every handshake on: everything the raw settings must undo.
termios CookedWithHandshake()
{
    // VMIN, VTIME and the CS7 odd-parity frame differ from what the raw 8-bit result must hold,
    // and CLOCAL and CREAD are left out, so a setting that is merely carried over shows up as a
    // failure.
    termios t{};
    t.c_iflag = ICRNL | IXON | IXOFF | IXANY | BRKINT | ISTRIP | INLCR | IGNCR | PARMRK | IGNPAR | IMAXBEL;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN;
    t.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 5;
    t.c_cc[VINTR] = 3;
    return t;
}

TEST(MakeLineSettings, MakesTheLineRawWithEveryHandshakeOff)
{
    termios line{};
    ASSERT_TRUE(MakeLineSettings(CookedWithHandshake(), 57600, 8, 0, 0, false, line));
    EXPECT_EQ(line.c_iflag & (ICRNL | IXON | IXOFF | IXANY | BRKINT | ISTRIP | INLCR | IGNCR | PARMRK | INPCK), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN), 0u);
    EXPECT_EQ(line.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD), CS8 | CLOCAL | CREAD);
    EXPECT_EQ(cfgetispeed(&line), static_cast<speed_t>(B57600));
    EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B57600));
    // With 1 and 0 a blocking read waits for at least one byte; the 0 and 5 it started with would
    // let a read return empty after half a second.
    EXPECT_EQ(line.c_cc[VMIN], 1);
    EXPECT_EQ(line.c_cc[VTIME], 0);
    // What the raw mode does not concern stays as the tty had it.
    EXPECT_EQ(line.c_cflag & HUPCL, static_cast<tcflag_t>(HUPCL));
    EXPECT_EQ(line.c_cc[VINTR], 3);
}

TEST(MakeLineSettings, HardwareHandshakeIsKeptOnlyWithFlowControl)
{
    termios line{};
    ASSERT_TRUE(MakeLineSettings(CookedWithHandshake(), 9600, 8, 0, 0, true, line));
    EXPECT_EQ(line.c_cflag & CRTSCTS, static_cast<tcflag_t>(CRTSCTS));
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF), 0u);
    // The flag only permits a handshake the terminal already had, it does not switch one on.
    // Reusing line, which still holds CRTSCTS from the call before, also shows that the result is
    // overwritten and not merged.
    termios plain{};
    plain.c_cflag = CS8;
    ASSERT_TRUE(MakeLineSettings(plain, 9600, 8, 0, 0, true, line));
    EXPECT_EQ(line.c_cflag & CRTSCTS, 0u);
}

TEST(MakeLineSettings, CharacterFrameFollowsTheCodes)
{
    // CMSPAR turns parity into a fixed bit: with PARODD it is mark (code 3), without it space
    // (code 4). Stop code 2 means two stop bits, hence CSTOPB.
    const struct {
        std::int32_t dataBits, stopBits, parity;
        tcflag_t cflag;  // of CSIZE | PARENB | PARODD | CMSPAR | CSTOPB
        bool checking;   // INPCK
    } cases[] = {
        {8, 0, 0, CS8, false},
        {7, 0, 1, CS7 | PARENB | PARODD, true},
        {8, 0, 2, CS8 | PARENB, true},
        {8, 0, 3, CS8 | PARENB | CMSPAR | PARODD, true},
        {8, 0, 4, CS8 | PARENB | CMSPAR, true},
        {5, 2, 0, CS5 | CSTOPB, false},
        {6, 2, 2, CS6 | PARENB | CSTOPB, true},
    };
    for (const auto& c : cases) {
        termios line{};
        ASSERT_TRUE(MakeLineSettings(CookedWithHandshake(), 115200, c.dataBits, c.stopBits, c.parity, false, line));
        // Comparing the whole CSIZE field matters because it is a number and not a set of flags.
        // The start value is CS7, so the 5-bit case passes only if the old size is cleared before
        // CS5 is put in.
        EXPECT_EQ(line.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), c.cflag)
            << c.dataBits << " bits, stop code " << c.stopBits << ", parity " << c.parity;
        EXPECT_EQ((line.c_iflag & INPCK) != 0, c.checking) << "parity " << c.parity;
    }
}

TEST(MakeLineSettings, RefusesWhatTheLineCannotDo)
{
    // Each row spoils one value and keeps the others acceptable, so a refusal can only come from
    // that value.
    const struct {
        std::uint32_t baudRate;
        std::int32_t dataBits, stopBits, parity;
    } cases[] = {
        {5000000, 8, 0, 0}, {0, 8, 0, 0}, {115200, 4, 0, 0}, {115200, 9, 0, 0},
        {115200, 8, 3, 0}, {115200, 8, -1, 0}, {115200, 8, 0, 5}, {115200, 8, 0, -1},
        {115200, 8, 1, 0}, {9600, 5, 1, 0},  // one and a half stop bits: termios has no such setting
    };
    for (const auto& c : cases) {
        termios line{};
        EXPECT_FALSE(MakeLineSettings(CookedWithHandshake(), c.baudRate, c.dataBits, c.stopBits, c.parity, false, line))
            << c.baudRate << " " << c.dataBits << " " << c.stopBits << " " << c.parity;
    }
}

TEST(BaudRateToSpeed, MapsTheRatesTermiosKnows)
{
    const struct {
        std::uint32_t baudRate;
        speed_t speed;
    } cases[] = {{50, B50}, {9600, B9600}, {57600, B57600}, {115200, B115200}, {921600, B921600}, {4000000, B4000000}};
    for (const auto& c : cases) {
        // B0 is none of the expected speeds, so a call that returned true without storing a speed
        // would fail the next check.
        speed_t speed = B0;
        EXPECT_TRUE(BaudRateToSpeed(c.baudRate, speed)) << c.baudRate;
        EXPECT_EQ(speed, c.speed) << c.baudRate;
    }
    speed_t speed = B0;
    // 56000 lies close to 57600 but must be refused, not rounded to it.
    EXPECT_FALSE(BaudRateToSpeed(56000, speed));
    EXPECT_FALSE(BaudRateToSpeed(0, speed));
}

TEST(DeviceErrorText, PermissionErrorPointsAtTheDialoutGroup)
{
    EXPECT_EQ(DeviceErrorText(EACCES), std::string(std::strerror(EACCES)) + " (is the user in the 'dialout' group?)");
    EXPECT_EQ(DeviceErrorText(ENOTTY), std::string(std::strerror(ENOTTY)) + " (not a terminal, so not a serial port)");
    EXPECT_EQ(DeviceErrorText(ENOENT), std::strerror(ENOENT));
    EXPECT_EQ(DeviceErrorText(EBUSY), std::strerror(EBUSY));
}

}  // namespace
}  // namespace corvane
