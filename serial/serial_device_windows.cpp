/*
 * Drives one Win32 serial port through blocking calls on a single handle. Open obtains the handle
 * and the configuring steps then work on it, with ApplyState building on the DCB that ReadState
 * stored. Read and Write both turn to IsGone after a failure, so that a vanished device is told
 * apart from a line error or a time-out. The write time-outs follow from the baud rate and the
 * queue size, so a new speed needs new time-outs.
 */
#include "serial/serial_device_windows.h"

#include <algorithm>

#include "serial/comm_api.h"
#include "support/debug_trace.h"
#include "support/wide_text.h"

namespace corvane {

namespace {

// kStateLength is what goes into DCBlength, so the build stops if it differs from the real
// structure.
static_assert(sizeof(DCB) == SerialDevice::kStateLength);

constexpr DWORD kLineErrorEvents = EV_ERR;
constexpr DWORD kReadAttemptMs = 1;
constexpr std::uint32_t kBitsPerCharacter = 11; // start, 8 data, parity, stop: the most the reader's lines use
constexpr DWORD kWriteSlackMs = 5000;
constexpr std::uint64_t kGoneCheckMs = 100; // how often a quiet line is asked whether its device is there
constexpr std::int32_t kParityNoneCode = 0;

} // namespace

DCB MakeLineState(const DCB& current, std::uint32_t baudRate, std::int32_t dataBits, std::int32_t stopBits,
    std::int32_t parity, bool flowControl)
{
    DCB line = current;
    line.BaudRate = baudRate;
    line.ByteSize = static_cast<BYTE>(dataBits);
    // Parity and stop-bit codes go in untranslated because they equal the Win32 constants: 2 is
    // EVENPARITY here and TWOSTOPBITS below.
    line.Parity = static_cast<BYTE>(parity);
    line.StopBits = static_cast<BYTE>(stopBits);
    line.fBinary = 1;
    line.fParity = parity != kParityNoneCode ? 1 : 0;
    line.fDsrSensitivity = 0;
    line.fTXContinueOnXoff = 0;
    line.fOutX = 0;
    line.fInX = 0;
    line.fErrorChar = 0;
    line.fNull = 0;
    line.fAbortOnError = 0;
    line.fRtsControl = RTS_CONTROL_DISABLE;
    if (!flowControl) {
        line.fDtrControl = DTR_CONTROL_DISABLE;
        line.fOutxCtsFlow = 0;
        line.fOutxDsrFlow = 0;
    }
    return line;
}

COMMTIMEOUTS MakeTimeouts(std::uint32_t baudRate)
{
    // A rate of 0 counts as 1, which keeps the division below defined.
    const std::uint32_t rate = std::max<std::uint32_t>(baudRate, 1);
    // Rounds up, since 9600 baud needs about 1.15 ms per byte and plain division would give 1:
    // 20599 / 9600 = 2.
    const DWORD millisecondsPerByte = (kBitsPerCharacter * 1000 + rate - 1) / rate;
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = kReadAttemptMs;
    timeouts.WriteTotalTimeoutMultiplier = millisecondsPerByte;
    // Earlier bytes may still fill the queue ahead of this write: at 9600 baud the constant is
    // 5000 + 4096 * 2 = 13192 ms, and the multiplier adds 2 ms for each byte written.
    timeouts.WriteTotalTimeoutConstant = kWriteSlackMs + SerialDevice::kQueueBytes * millisecondsPerByte;
    return timeouts;
}

SerialDevice::~SerialDevice()
{
    Close();
}

bool SerialDevice::Open(const std::string& path, DWORD& error)
{
    // The device is opened unshared, so a handle still held here would make reopening the same
    // port fail.
    Close();
    handle = ActiveCommApi().createFile(
        WideText(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = ::GetLastError();
        return false;
    }
    lastCheckMs = ElapsedMilliseconds();
    return true;
}

void SerialDevice::Close()
{
    if (handle != INVALID_HANDLE_VALUE) {
        ActiveCommApi().closeHandle(handle);
    }
    handle = INVALID_HANDLE_VALUE;
    state = DCB{};
}

bool SerialDevice::SizeQueues(DWORD& error)
{
    if (!ActiveCommApi().setupComm(handle, kQueueBytes, kQueueBytes)) {
        error = ::GetLastError();
        return false;
    }
    return true;
}

bool SerialDevice::SetEventMask(DWORD& error)
{
    if (!ActiveCommApi().setCommMask(handle, kLineErrorEvents)) {
        error = ::GetLastError();
        return false;
    }
    return true;
}

bool SerialDevice::ReadState(DWORD& error)
{
    // Filled apart from state, so a failed call leaves the earlier settings in place.
    DCB current{};
    current.DCBlength = kStateLength;
    if (!ActiveCommApi().getCommState(handle, &current)) {
        error = ::GetLastError();
        return false;
    }
    state = current;
    return true;
}

bool SerialDevice::ApplyState(std::uint32_t baudRate, std::int32_t dataBits, std::int32_t stopBits, std::int32_t parity,
    bool flowControl, DWORD& error)
{
    DCB line = MakeLineState(state, baudRate, dataBits, stopBits, parity, flowControl);
    if (!ActiveCommApi().setCommState(handle, &line)) {
        error = ::GetLastError();
        return false;
    }
    DCB applied{};
    applied.DCBlength = kStateLength;
    if (!ActiveCommApi().getCommState(handle, &applied)) {
        error = ::GetLastError();
        return false;
    }
    if (applied.BaudRate != line.BaudRate || applied.ByteSize != line.ByteSize || applied.StopBits != line.StopBits) {
        error = ERROR_INVALID_PARAMETER;
        return false;
    }
    // Keeps the requested values rather than those read back, which may not report the parity.
    state = line;
    return true;
}

bool SerialDevice::SetTimeouts(std::uint32_t baudRate, DWORD& error)
{
    COMMTIMEOUTS timeouts = MakeTimeouts(baudRate);
    if (!ActiveCommApi().setCommTimeouts(handle, &timeouts)) {
        error = ::GetLastError();
        return false;
    }
    return true;
}

// Takes a failing ClearCommError as the sign of a gone device, and restarts the quiet-line clock
// whatever the answer.
bool SerialDevice::IsGone()
{
    DWORD errors = 0;
    COMSTAT status{};
    lastCheckMs = ElapsedMilliseconds();
    return !ActiveCommApi().clearCommError(handle, &errors, &status);
}

ReadAttempt SerialDevice::Read(void* buffer, std::size_t length)
{
    if (handle == INVALID_HANDLE_VALUE) {
        return {ReadOutcome::Failed, 0};
    }
    DWORD count = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(length, MAXDWORD));
    if (!ActiveCommApi().readFile(handle, buffer, asked, &count, nullptr)) {
        // A line error is cleared by the same call that tells whether the device is there.
        return {IsGone() ? ReadOutcome::HungUp : ReadOutcome::Failed, 0};
    }
    if (count > 0) {
        return {ReadOutcome::Data, count};
    }
    // Empty reads come about every millisecond, so the time test holds this to roughly one driver
    // query per 100 ms. Incoming data does not restart the clock.
    if (ElapsedMilliseconds() - lastCheckMs >= kGoneCheckMs && IsGone()) {
        return {ReadOutcome::HungUp, 0};
    }
    return {ReadOutcome::Nothing, 0};
}

bool SerialDevice::Write(const void* buffer, std::size_t length, DWORD& error, bool& hungUp)
{
    hungUp = false;
    if (handle == INVALID_HANDLE_VALUE) {
        error = ERROR_INVALID_HANDLE;
        return false;
    }
    if (length > MAXDWORD) {
        error = ERROR_INVALID_PARAMETER;
        return false;
    }
    DWORD written = 0;
    const BOOL succeeded = ActiveCommApi().writeFile(handle, buffer, static_cast<DWORD>(length), &written, nullptr);
    if (succeeded && written == length) {
        return true;
    }
    // The code is taken before IsGone, whose own driver call could replace the last error. A write
    // that runs out of time succeeds with a short count, such as 6 of 10 bytes, and is reported as
    // ERROR_TIMEOUT.
    error = succeeded ? ERROR_TIMEOUT : ::GetLastError();
    hungUp = IsGone();
    return false;
}

std::size_t SerialDevice::DiscardInput()
{
    if (handle == INVALID_HANDLE_VALUE) {
        return 0;
    }
    DWORD errors = 0;
    COMSTAT status{};
    // Counted before the purge empties the queue; bytes arriving between the two calls are dropped
    // uncounted.
    const std::size_t waiting = ActiveCommApi().clearCommError(handle, &errors, &status) ? status.cbInQue : 0;
    ActiveCommApi().purgeComm(handle, PURGE_RXCLEAR);
    return waiting;
}

} // namespace corvane
