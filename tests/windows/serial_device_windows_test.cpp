// The line settings and time-outs the Windows serial device gives a port.
#include <gtest/gtest.h>

#include <windows.h>

#include "serial/serial_device_windows.h"

namespace corvane {
namespace {

// A line as a driver may hold it before the port opens: handshakes on,
// characters of its own.
DCB FoundLine()
{
    // The members not set below start as zero.
    DCB line{};
    line.DCBlength = sizeof line;
    line.BaudRate = 9600;
    line.ByteSize = 7;
    line.Parity = ODDPARITY;
    line.StopBits = TWOSTOPBITS;
    // From here the flags are mostly the opposite of what MakeLineState should give, so a flag it
    // left untouched would show up in the test.
    line.fBinary = 0;
    line.fParity = 1;
    line.fOutxCtsFlow = 1;
    line.fOutxDsrFlow = 1;
    line.fDtrControl = DTR_CONTROL_HANDSHAKE;
    line.fDsrSensitivity = 1;
    line.fTXContinueOnXoff = 1;
    line.fOutX = 1;
    line.fInX = 1;
    line.fErrorChar = 1;
    line.fNull = 1;
    line.fRtsControl = RTS_CONTROL_TOGGLE;
    line.fAbortOnError = 1;
    // Limits and characters have recognisable values, to show that they are carried over and not
    // replaced by defaults.
    line.XonLim = 111;
    line.XoffLim = 222;
    line.XonChar = 0x11;
    line.XoffChar = 0x13;
    line.ErrorChar = '?';
    line.EofChar = 0x1A;
    line.EvtChar = '#';
    return line;
}

TEST(MakeLineState, SetsTheLineAndSwitchesEveryHandshakeOff)
{
    const struct {
        std::int32_t parity;
        DWORD fParity;
    } cases[] = {{NOPARITY, 0}, {ODDPARITY, 1}, {EVENPARITY, 1}, {MARKPARITY, 1}, {SPACEPARITY, 1}};
    for (const auto& c : cases) {
        const DCB found = FoundLine();
        const DCB line = MakeLineState(found, 57600, 8, ONESTOPBIT, c.parity, false);
        EXPECT_EQ(line.BaudRate, 57600u);
        EXPECT_EQ(line.ByteSize, 8);
        EXPECT_EQ(line.Parity, c.parity);
        EXPECT_EQ(line.StopBits, ONESTOPBIT);
        // Parity checking is on for every kind of parity but none. The found line has it on, so
        // the NOPARITY case shows that it is really cleared.
        EXPECT_EQ(line.fParity, c.fParity) << c.parity;
        EXPECT_EQ(line.fBinary, 1u);
        // No handshake of any kind, lines held off.
        EXPECT_EQ(line.fOutxCtsFlow, 0u);
        EXPECT_EQ(line.fOutxDsrFlow, 0u);
        EXPECT_EQ(line.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
        EXPECT_EQ(line.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
        EXPECT_EQ(line.fDsrSensitivity, 0u);
        EXPECT_EQ(line.fTXContinueOnXoff, 0u);
        EXPECT_EQ(line.fOutX, 0u);
        EXPECT_EQ(line.fInX, 0u);
        EXPECT_EQ(line.fErrorChar, 0u);
        EXPECT_EQ(line.fNull, 0u);
        EXPECT_EQ(line.fAbortOnError, 0u);
        // The driver's characters and limits stay as found.
        EXPECT_EQ(line.DCBlength, found.DCBlength);
        EXPECT_EQ(line.XonLim, 111);
        EXPECT_EQ(line.XoffLim, 222);
        EXPECT_EQ(line.XonChar, 0x11);
        EXPECT_EQ(line.XoffChar, 0x13);
        EXPECT_EQ(line.ErrorChar, '?');
        EXPECT_EQ(line.EofChar, 0x1A);
        EXPECT_EQ(line.EvtChar, '#');
    }
}

// The last argument true keeps the CTS, DSR and DTR settings found on the line. Software flow
// control and RTS are switched off even so.
TEST(MakeLineState, FlowControlKeepsTheModemHandshakeAsFound)
{
    const DCB line = MakeLineState(FoundLine(), 115200, 8, TWOSTOPBITS, NOPARITY, true);
    EXPECT_EQ(line.fOutxCtsFlow, 1u);
    EXPECT_EQ(line.fOutxDsrFlow, 1u);
    EXPECT_EQ(line.fDtrControl, static_cast<DWORD>(DTR_CONTROL_HANDSHAKE));
    EXPECT_EQ(line.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE)); // RTS is held off regardless
    EXPECT_EQ(line.fOutX, 0u);
    EXPECT_EQ(line.StopBits, TWOSTOPBITS);
}

TEST(MakeTimeouts, ReadsWaitAMillisecondAndWritesEndInTime)
{
    const struct {
        std::uint32_t baudRate;
        // A character takes 11 * 1000 / baud ms: 1.15 at 9600 becomes 2, 36.7 at 300 becomes 37,
        // and fast rates never drop below 1.
        DWORD msPerByte; // 11 bits a character, rounded up
    } cases[] = {{57600, 1}, {115200, 1}, {9600, 2}, {2400, 5}, {300, 37}};
    for (const auto& c : cases) {
        const COMMTIMEOUTS timeouts = MakeTimeouts(c.baudRate);
        EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
        EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
        // Windows allows a read multiplier * bytes + constant, here 0 * n + 1 = 1 ms however many
        // bytes are asked for.
        EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 1u);
        EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, c.msPerByte) << c.baudRate;
        // The constant covers 4096 further bytes plus five seconds: 5000 + 4096 * 2 = 13192 ms at
        // 9600 baud. Windows adds the multiplier for each byte written, so 100 bytes get 13392 ms.
        EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 5000 + 4096 * c.msPerByte) << c.baudRate;
    }
}

} // namespace
} // namespace corvane
