// SerialPort on Windows, through Wine's serial layer: the prefix's COM<N>
// leads to the pseudo-terminal of a running reader simulator
// (with_reader_sim.sh sets it up and names N in CORVANE_TEST_COM).
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "serial/serial_port.h"
#include "support/wide_text.h"
#include "tests/common/trace_capture.h"
#include "tests/windows/comm_api_recorder.h"

namespace corvane {
namespace {

using testing::CommApiRecorder;
using testing::CommCall;
using testing::TraceCapture;
using Clock = std::chrono::steady_clock;

// The reader's Get Configuration request, and the head of its answer: a
// Current Configuration frame (type 3) with 18 bytes of payload, 26 in all.
const std::vector<std::uint8_t> kRequest = {0x10, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00};
const std::vector<std::uint8_t> kAnswerHead = {0x10, 0x03, 0x00, 0x12};
// The 18 payload bytes and 8 of framing. AskConfiguration asks for exactly this many, so its read
// can end when the frame is complete instead of at its deadline.
constexpr std::uint32_t kAnswerLength = 26;

// Gives the system's own text for an error code, to build the traces the port is expected to
// write. If the system has no text, length is 0 and text stays null; the empty view and LocalFree
// both accept that.
std::string SystemMessage(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD length
        = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // The view borrows the system's buffer, so the UTF-8 copy has to be made before LocalFree.
    const std::string narrow = Utf8Text(std::wstring_view(text, length));
    ::LocalFree(text);
    return narrow;
}

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Gives a test its port, the COM name to open and a capture of the traces. A CommApiRecorder is
// not part of it: a test creates one where its record should begin, often after OpenAt, so that
// the calls of the first open stay out.
class SerialPortOnWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* com = std::getenv("CORVANE_TEST_COM");
        // A fatal failure in SetUp keeps the test body from running, and leaving here also keeps a
        // null pointer from the string assignment below.
        ASSERT_NE(com, nullptr) << "runs through tests/windows/with_reader_sim.sh, which names the COM link";
        number = com;
        // The port number is read out of a name of this form: for number 7, "USB Serial Port
        // (COM7)" leads to \\.\COM7.
        name = "USB Serial Port (COM" + number + ")";
    }

    bool Open(const std::string& portName, std::uint32_t baudRate, std::uint32_t& error)
    {
        return port.Open("SerialPortTest", portName, baudRate, 8, kOneStopBit, kParityNone, false, error);
    }

    // Returns void because ASSERT_TRUE leaves the function with a plain return. That ends this
    // helper, not the test that called it.
    void OpenAt(std::uint32_t baudRate)
    {
        std::uint32_t error = 0;
        ASSERT_TRUE(Open(name, baudRate, error)) << error;
    }

    // Asks the reader for its configuration and reads the answer whole.
    std::vector<std::uint8_t> AskConfiguration()
    {
        EXPECT_TRUE(port.Write(kRequest.data(), static_cast<std::uint32_t>(kRequest.size())));
        std::vector<std::uint8_t> answer(kAnswerLength);
        // Cuts the buffer to the count that arrived: 26 for a whole answer, 0 if the reader stays
        // silent for 2000 ms. Callers check the size to tell the two apart.
        answer.resize(port.Read(answer.data(), kAnswerLength, 2000));
        return answer;
    }

    // Asks, and lets the answer arrive unread.
    void AskAndWait()
    {
        // At 57600 baud, 26 bytes of 10 bits each take about 4.5 ms, so the 300 ms below leave the
        // reader ample time to answer.
        ASSERT_TRUE(port.Write(kRequest.data(), static_cast<std::uint32_t>(kRequest.size())));
        ::Sleep(300);
    }

    std::string DevicePath() const { return "\\\\.\\COM" + number; }

    // Declared before port, so it exists before the port is built and outlives it.
    TraceCapture capture;
    SerialPort port;
    std::string number;
    std::string name;
};

TEST_F(SerialPortOnWindows, OpensTheComDeviceAloneWithEveryStepInOrder)
{
    CommApiRecorder recorder;
    // Starts at a value other than 0, so the check below shows that a successful Open writes it.
    std::uint32_t error = 99;
    ASSERT_TRUE(Open(name, 57600, error));
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(port.IsOpen());

    const auto& r = recorder.Record();
    // Compares the whole list, so an added, missing or moved call fails the test. GetCommState
    // stands on both sides of SetCommState.
    EXPECT_EQ(r.calls,
        (std::vector<CommCall>{CommCall::CreateFile, CommCall::SetupComm, CommCall::SetCommMask, CommCall::GetCommState,
            CommCall::SetCommState, CommCall::GetCommState, CommCall::SetCommTimeouts}));
    // Read and write, shared with no one, only if it exists, synchronous.
    EXPECT_EQ(r.path, L"\\\\.\\COM" + WideText(number));
    EXPECT_EQ(r.access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(r.shareMode, 0u);
    EXPECT_FALSE(r.securityGiven);
    EXPECT_EQ(r.disposition, static_cast<DWORD>(OPEN_EXISTING));
    EXPECT_EQ(r.flags, 0u);
    EXPECT_FALSE(r.templateGiven);
    EXPECT_EQ(r.inputQueue, 4096u);
    EXPECT_EQ(r.outputQueue, 4096u);
    EXPECT_EQ(r.eventMask, 0x0080u); // EV_ERR alone
    // The configuration is read into a zero-filled DCB that gives its length, 28.
    ASSERT_FALSE(r.statesAsked.empty());
    // Compared as raw bytes: the DCB keeps its flags in bit fields, and memcmp covers the reserved
    // ones too. A leftover value anywhere in the 28 bytes would show.
    DCB zeroFilled{};
    zeroFilled.DCBlength = 28;
    EXPECT_EQ(std::memcmp(&r.statesAsked.front(), &zeroFilled, sizeof zeroFilled), 0);
    ASSERT_EQ(r.statesSet.size(), 1u);
    EXPECT_EQ(r.statesSet[0].BaudRate, 57600u);
    EXPECT_EQ(r.statesSet[0].ByteSize, 8);
    EXPECT_EQ(r.statesSet[0].Parity, NOPARITY);
    EXPECT_EQ(r.statesSet[0].StopBits, ONESTOPBIT);
    EXPECT_EQ(r.statesSet[0].fParity, 0u);
    // Windows limits a read to multiplier times bytes plus constant: for 26 bytes, 0 * 26 + 1 = 1
    // ms. A single ReadFile thus returns soon, and longer deadlines take repeated calls, which
    // ReadsKeepTheirDeadlines counts.
    EXPECT_EQ(r.timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(r.timeouts.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(r.timeouts.ReadTotalTimeoutConstant, 1u);
    EXPECT_NE(r.timeouts.WriteTotalTimeoutConstant, 0u); // a write never waits for ever

    const std::vector<std::string> texts = capture.Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "SerialPort::Open() - SerialPortTest - opening comm port " + DevicePath() + ".\n");
    const std::string opened = "SerialPort::Open() - Opened: " + DevicePath() + " @ 57600 on handle: 0x";
    // rfind from position 0 can match at the start alone, so this tests for a prefix. What follows
    // depends on the handle's value and is checked by its form.
    ASSERT_EQ(texts[1].rfind(opened, 0), 0u) << texts[1];
    const std::string handle = texts[1].substr(opened.size());
    ASSERT_EQ(handle.size(), 9u) << texts[1]; // eight hexadecimal digits and a full stop
    // Index 8 is the full stop: the eight characters before it have to be digits or capitals A to
    // F. A lower-case letter would give a smaller index.
    EXPECT_EQ(handle.find_first_not_of("0123456789ABCDEF"), 8u) << texts[1];
    EXPECT_EQ(handle.back(), '.');

    std::string openName;
    std::uint32_t openBaud = 0;
    EXPECT_TRUE(port.GetOpenSettings(openName, openBaud));
    EXPECT_EQ(openName, name);
    EXPECT_EQ(openBaud, 57600u);
}

TEST_F(SerialPortOnWindows, OpeningAnOpenPortClosesItFirst)
{
    OpenAt(57600);
    // Created after the first open, so the record begins with what the second one does. The close
    // has to come first: the device is opened with share mode 0, which refuses a second handle
    // while the old one is held.
    CommApiRecorder recorder;
    OpenAt(57600);
    ASSERT_GE(recorder.Record().calls.size(), 2u);
    EXPECT_EQ(recorder.Record().calls[0], CommCall::CloseHandle);
    EXPECT_EQ(recorder.Record().calls[1], CommCall::CreateFile);
}

TEST_F(SerialPortOnWindows, EachFailingStepIsTracedAndLeavesThePortClosed)
{
    const struct {
        CommCall step;
        const char* trace; // null: the step has no trace of its own
    } steps[] = {
        {CommCall::SetupComm, nullptr},
        {CommCall::SetCommMask, "SerialPort::Open() - SetCommMask failed on: "},
        {CommCall::GetCommState, "SerialPort::Open() - GetCommState() failed on: "},
        {CommCall::SetCommState, "SerialPort::Open() - SetCommState() failed on: "},
        {CommCall::SetCommTimeouts, "SerialPort::Open() - SetCommTimeouts() failed on: "},
    };
    // Another name with the same COM number, so it reaches the same device and CreateFile still
    // succeeds.
    const std::string renamed = "Renamed Port (COM" + number + ")";
    for (const auto& step : steps) {
        SCOPED_TRACE(static_cast<int>(step.step));
        SerialPort fresh;
        std::uint32_t error = 0;
        // A good open first gives the port known settings, 57600 and no parity. The failing open
        // below asks for 19200 and even parity, so the getters tell which values were kept.
        ASSERT_TRUE(fresh.Open("SerialPortTest", name, 57600, 8, kOneStopBit, kParityNone, false, error));
        fresh.Close();
        CommApiRecorder recorder;
        recorder.Fail(step.step, ERROR_GEN_FAILURE);
        capture.Clear();
        EXPECT_FALSE(fresh.Open("SerialPortTest", renamed, 19200, 8, kOneStopBit, kParityEven, false, error));
        EXPECT_EQ(error, static_cast<std::uint32_t>(ERROR_GEN_FAILURE));
        EXPECT_FALSE(fresh.IsOpen());
        // The recorder began after fresh.Close(), so this one close is the failed open giving back
        // its own handle.
        EXPECT_EQ(recorder.Count(CommCall::CloseHandle), 1);
        // The device was opened: the name is the new one, the settings the old ones.
        EXPECT_EQ(fresh.GetPortName(), renamed);
        EXPECT_EQ(fresh.GetBaudRate(), 57600u);
        EXPECT_EQ(fresh.GetParity(), kParityNone);
        bool traced = false;
        for (const std::string& text : capture.Texts()) {
            // The null check comes first because a null trace must not be added to a string. For
            // SetupComm, traced stays false and no text may contain "failed on:".
            if (step.trace != nullptr
                && text == step.trace + renamed + ", reason: " + SystemMessage(ERROR_GEN_FAILURE) + ".\n") {
                traced = true;
            }
            EXPECT_TRUE(step.trace != nullptr || text.find("failed on:") == std::string::npos) << text;
        }
        EXPECT_EQ(traced, step.trace != nullptr);
    }
}

// Here the failure comes before there is a handle, so, unlike a failure in a later step, it leaves
// the earlier name in place.
TEST_F(SerialPortOnWindows, AMissingDeviceFailsAtTheOpenAndKeepsTheName)
{
    OpenAt(57600);
    port.Close();
    const struct {
        std::string name;
        std::string path;
    } cases[] = {
        {"USB Serial Port (COM240)", "\\\\.\\COM240"}, // no such COM link
        {"USB Serial Port", "\\\\.\\COM0"}, // no COM number: port 0
        {"COM", "\\\\.\\COM0"},
    };
    for (const auto& c : cases) {
        capture.Clear();
        std::uint32_t error = 0;
        EXPECT_FALSE(Open(c.name, 57600, error)) << c.name;
        EXPECT_NE(error, 0u) << c.name;
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.GetPortName(), name);
        const std::vector<std::string> texts = capture.Texts();
        ASSERT_EQ(texts.size(), 2u) << c.name;
        EXPECT_EQ(texts[0], "SerialPort::Open() - SerialPortTest - opening comm port " + c.path + ".\n");
        // The reason is built from the code Open returned, so the test does not depend on which
        // error the system reports for a missing port.
        EXPECT_EQ(texts[1],
            "SerialPort::Open() - CreateFile failed on: " + c.name + ", reason: " + SystemMessage(error) + ".\n");
    }
}

TEST_F(SerialPortOnWindows, WritesAndReadsTheReaderThroughWinesSerialLayer)
{
    OpenAt(57600);
    // Taken before the request, so the time covers the write, the reader's answer and the read. A
    // read that waited out AskConfiguration's 2000 ms would break the limit of 1500.
    const auto start = Clock::now();
    const std::vector<std::uint8_t> answer = AskConfiguration();
    ASSERT_EQ(answer.size(), kAnswerLength);
    EXPECT_LT(MillisecondsSince(start), 1500); // at once when complete, not at the deadline
    EXPECT_EQ(std::vector<std::uint8_t>(answer.begin(), answer.begin() + 4), kAnswerHead);
}

TEST_F(SerialPortOnWindows, ReadsKeepTheirDeadlines)
{
    OpenAt(57600);
    CommApiRecorder recorder;
    std::uint8_t byte = 0;
    EXPECT_FALSE(port.Read(byte, 0));
    EXPECT_EQ(recorder.Count(CommCall::ReadFile), 1); // time-out 0: one attempt

    auto start = Clock::now();
    EXPECT_FALSE(port.Read(byte, 100));
    // 10 ms less than the time-out asked for, to allow for rounding and timer steps.
    EXPECT_GE(MillisecondsSince(start), 90);
    // The count still holds the one call from the read with time-out 0, so more than 2 means at
    // least two calls in this read: it tries again until its deadline.
    EXPECT_GT(recorder.Count(CommCall::ReadFile), 2);

    std::uint8_t block[4];
    start = Clock::now();
    EXPECT_EQ(port.Read(block, 4, 100), 0u);
    EXPECT_GE(MillisecondsSince(start), 90);

    port.Close();
    capture.Clear();
    recorder.Clear();
    EXPECT_FALSE(port.Read(byte, 0));
    EXPECT_EQ(port.Read(block, 4, 0), 0u);
    // Two reads on the closed port leave one trace between them.
    EXPECT_EQ(capture.Texts(), std::vector<std::string>{"SerialPort::Read() - Port not open.\n"});
    EXPECT_EQ(recorder.Count(CommCall::ReadFile), 0);
}

TEST_F(SerialPortOnWindows, PurgeTracesEachDiscardedByte)
{
    OpenAt(57600);
    const std::vector<std::uint8_t> answer = AskConfiguration();
    // Has to be whole, as the expected traces are made from it: the second request brings the same
    // bytes again, and those are what the purge discards.
    ASSERT_EQ(answer.size(), kAnswerLength);
    AskAndWait();
    capture.Clear();
    port.PurgeReceiveBuffer();
    std::vector<std::string> expected;
    for (const std::uint8_t byte : answer) {
        char line[64];
        // The byte 0x03 gives "Purging 0x03". A line takes 48 characters and the closing null, so
        // it fits the 64.
        std::snprintf(line, sizeof line, "SerialPort::PurgeReceiveBuffer() - Purging 0x%02X\n", byte);
        expected.push_back(line);
    }
    EXPECT_EQ(capture.Texts(), expected);
    std::uint8_t byte = 0;
    EXPECT_FALSE(port.Read(byte, 50));

    port.Close();
    capture.Clear();
    port.PurgeReceiveBuffer(); // closed: returns at once, untraced
    EXPECT_TRUE(capture.Texts().empty());
}

TEST_F(SerialPortOnWindows, DiscardInputEmptiesTheDriversQueue)
{
    OpenAt(57600);
    CommApiRecorder recorder;
    AskAndWait();
    capture.Clear();
    port.DiscardInput();
    EXPECT_EQ(capture.Texts(),
        std::vector<std::string>{"SerialPort::DiscardInput() - Discarded 26 bytes waiting on " + name + ".\n"});
    // One purge, of received bytes alone: the flags ask for nothing on the output side.
    EXPECT_EQ(recorder.Record().purgeFlags, std::vector<DWORD>{PURGE_RXCLEAR});
    std::uint8_t byte = 0;
    EXPECT_FALSE(port.Read(byte, 50));
}

TEST_F(SerialPortOnWindows, ChangesReopenTheLineWithTheNewSettings)
{
    // A speed other than the 57600 asked for below, so that both baud rate and parity change.
    OpenAt(115200);
    CommApiRecorder recorder;
    capture.Clear();
    std::uint32_t error = 0;
    ASSERT_TRUE(port.ChangeBaudRateAndParity("SerialPortTest", 57600, kParityEven, error));
    // The change is traced before the reopening adds its own lines, hence front().
    EXPECT_EQ(capture.Texts().front(),
        "SerialPort::ChangeBaudRateAndParity() - Changing baud rate to 57600 and "
        "parity to Even on "
            + name + ".\n");
    ASSERT_GE(recorder.Record().calls.size(), 2u);
    EXPECT_EQ(recorder.Record().calls[0], CommCall::CloseHandle);
    EXPECT_EQ(recorder.Record().calls[1], CommCall::CreateFile);
    ASSERT_EQ(recorder.Record().statesSet.size(), 1u);
    EXPECT_EQ(recorder.Record().statesSet[0].BaudRate, 57600u);
    EXPECT_EQ(recorder.Record().statesSet[0].Parity, EVENPARITY);
    EXPECT_EQ(recorder.Record().statesSet[0].fParity, 1u); // checked as well as generated
    EXPECT_EQ(port.GetParity(), kParityEven);

    ASSERT_TRUE(port.ChangeBaudRateAndParity("SerialPortTest", 57600, kParityNone, error));
    // The recorder was not cleared in between, so the last entry is the one from the second
    // change.
    EXPECT_EQ(recorder.Record().statesSet.back().fParity, 0u);
    // The reader answers at the way back.
    EXPECT_EQ(AskConfiguration().size(), kAnswerLength);

    // Nothing to change: nothing done, also while closed.
    port.Close();
    // Cleared after Close, whose CloseHandle would otherwise be in the record. The two calls below
    // name the settings the port still remembers from before it closed.
    recorder.Clear();
    capture.Clear();
    EXPECT_TRUE(port.ChangeBaudRate("SerialPortTest", 57600, error));
    EXPECT_TRUE(port.ChangeParity("SerialPortTest", kParityNone, error));
    EXPECT_TRUE(recorder.Record().calls.empty());
    EXPECT_TRUE(capture.Texts().empty());
}

// The cases build on one another, so their order matters: the first sets 19200, the second adds
// odd parity and keeps that speed, the third takes both back to what the reader uses.
TEST_F(SerialPortOnWindows, EachChangeTracesWhatItChangesAndReopens)
{
    OpenAt(57600);
    std::uint32_t error = 0;
    const struct {
        std::function<bool()> change;
        std::string trace;
        std::uint32_t baudRate;
        std::int32_t parity;
    } cases[] = {
        {[&] { return port.ChangeBaudRate("SerialPortTest", 19200, error); },
            "SerialPort::ChangeBaudRate() - Changing baud rate to 19200 on " + name + ".\n", 19200, kParityNone},
        {[&] { return port.ChangeParity("SerialPortTest", kParityOdd, error); },
            "SerialPort::ChangeParity() - Changing parity to: Odd on " + name + ".\n", 19200, kParityOdd},
        {[&] { return port.ChangeSettings("SerialPortTest", 57600, 8, kOneStopBit, kParityNone, false, error); },
            "SerialPort::ChangeSettings() - Changing settings on " + name + ", baud rate: 57600.\n", 57600,
            kParityNone},
    };
    for (const auto& c : cases) {
        CommApiRecorder recorder;
        capture.Clear();
        ASSERT_TRUE(c.change()) << c.trace;
        EXPECT_EQ(capture.Texts().front(), c.trace);
        ASSERT_EQ(recorder.Record().statesSet.size(), 1u) << c.trace;
        EXPECT_EQ(recorder.Record().statesSet[0].BaudRate, c.baudRate);
        // The port's parity numbers are compared directly with the DCB's, so kParityNone and
        // kParityOdd have to equal NOPARITY (0) and ODDPARITY (1).
        EXPECT_EQ(recorder.Record().statesSet[0].Parity, c.parity);
        EXPECT_EQ(port.GetBaudRate(), c.baudRate);
        EXPECT_EQ(port.GetParity(), c.parity);
    }
    EXPECT_EQ(AskConfiguration().size(), kAnswerLength); // back at the reader's 57600 8N1
}

TEST_F(SerialPortOnWindows, AWriteThatIsCutShortFails)
{
    OpenAt(57600);
    {
        CommApiRecorder recorder;
        recorder.WriteShort();
        EXPECT_FALSE(port.Write(kRequest.data(), static_cast<std::uint32_t>(kRequest.size())));
        EXPECT_TRUE(port.IsOpen()); // the device is there: the port stays open
    }
    port.Close();
    EXPECT_FALSE(port.Write(kRequest.data(), static_cast<std::uint32_t>(kRequest.size())));
}

TEST_F(SerialPortOnWindows, AGoneDeviceClosesThePort)
{
    const struct {
        const char* what;
        bool writing;
    } cases[] = {{"a write fails", true}, {"a quiet line", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Opens before this round's recorder exists, so the faults set below do not touch the
        // opening. The second round needs it because the first left the port closed.
        OpenAt(57600);
        CommApiRecorder recorder;
        recorder.ReadNothing();
        // Both cases get the same faults. The reading case does not write, so there it is the
        // failing ClearCommError that gives the device away.
        recorder.Fail(CommCall::WriteFile, ERROR_GEN_FAILURE);
        recorder.Fail(CommCall::ClearCommError, ERROR_NOT_READY); // the driver cannot tell the line's state
        capture.Clear();
        const auto start = Clock::now();
        if (c.writing) {
            EXPECT_FALSE(port.Write(kRequest.data(), static_cast<std::uint32_t>(kRequest.size())));
        } else {
            std::uint8_t byte = 0;
            EXPECT_FALSE(port.Read(byte, 2000));
            EXPECT_LT(MillisecondsSince(start), 1000); // the read ends with the device
        }
        EXPECT_FALSE(port.IsOpen());
        // The closing trace has to be the last one, after whatever the failed call itself wrote.
        EXPECT_EQ(capture.Texts().back(), "SerialPort::Close() - Device gone on: " + name + ", closing.\n");
    }
}

TEST_F(SerialPortOnWindows, AFailedReadOfALiveDeviceKeepsThePortOpen)
{
    OpenAt(57600);
    CommApiRecorder recorder;
    // The counterpart of AGoneDeviceClosesThePort: ReadFile fails, but ClearCommError is left
    // working. An answer from the driver means the device is still there, so the port stays open.
    recorder.Fail(CommCall::ReadFile, ERROR_OPERATION_ABORTED);
    std::uint8_t byte = 0;
    EXPECT_FALSE(port.Read(byte, 50));
    EXPECT_TRUE(port.IsOpen());
    EXPECT_GT(recorder.Count(CommCall::ClearCommError), 0); // asked, and the line's error cleared
}

} // namespace
} // namespace corvane
