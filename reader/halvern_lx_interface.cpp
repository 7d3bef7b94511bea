/*
 * Runs the serial session with the reader. Opening prepares the port, a fresh parser and the
 * state; after that, bytes move only when CheckSerialPort is called, which sorts what arrives into
 * the receive queue or a returned card read and otherwise writes one message from the transmit
 * queue. The push and pop methods are the callers' side of those queues. One lock guards this
 * state, and it is taken again by nested calls, so it must admit the thread that already holds it.
 */
#include "reader/halvern_lx_interface.h"

#include "support/debug_trace.h"
#include "support/error_text.h"

namespace corvane {

namespace {

// Indexed by the value of ReaderState, so the order must follow the enum.
constexpr const char* kStateNames[] = {"Unopened", "Open", "Connected To App", "Connected To Bootloader"};

// Writes one message to the port, then follows a baud rate that a Set
// Configuration has just given the reader.
struct SerialTransmitVisitor {
    // Borrowed: the visitor lives only for one write inside CheckSerialPort, with the lock held.
    SerialPort* port;

    void operator()(const GetConfigurationMessage& m) const { Send(m, "Sending GetConfigurationMessage @ %u."); }
    void operator()(const CurrentConfigurationMessage& m) const
    {
        Send(m, "Sending CurrentConfigurationMessage @ %u.");
    }
    void operator()(const SwitchToBootloaderMessage& m) const { Send(m, "Sending SwitchToBootloaderMessage @ %u."); }
    void operator()(const SetConfigurationMessage& m) const
    {
        // Must go out before the port changes speed, because the reader learns the new rate from
        // this very message.
        Send(m, "Sending SetConfigurationMessage @ %u.");
        const std::uint32_t newRate = m.GetBaudRate();
        if (newRate != port->GetBaudRate()) {
            DebugTrace(true, "SerialTransmitVisitor() - Changing baud rate to %u after sending configuration message.",
                       newRate);
            std::uint32_t error = 0;
            port->ChangeBaudRate("SerialTransmitVisitor()", newRate, error);
        }
    }

    template <typename Message>
    void Send(const Message& m, const char* trace) const
    {
        const auto size = static_cast<std::uint32_t>(m.FrameSize());
        DebugTraceBytes(true, trace, size, m.Data(), port->GetBaudRate());
        port->Write(m.Data(), size);
    }
};

}  // namespace

const char* ReaderStateName(ReaderState state)
{
    const auto index = static_cast<std::size_t>(state);
    // A value beyond the table is named "Unopened" instead of reading past its end.
    return index < std::size(kStateNames) ? kStateNames[index] : kStateNames[0];
}

bool HalvernLxInterface::OpenSerialPort(const char* caller, const std::string& portName, std::uint32_t baudRate,
                                        std::string& errorText)
{
    MutexLock guard(&lock, Mutex::kInfinite);
    if (!OpenPort(caller, portName, baudRate, errorText)) {
        return false;
    }
    // This only queues the request; a later CheckSerialPort writes it.
    RequestConfiguration();
    return true;
}

bool HalvernLxInterface::OpenSerialPortListening(
    const char* caller, const std::string& portName, std::uint32_t baudRate, std::string& errorText)
{
    MutexLock guard(&lock, Mutex::kInfinite);
    return OpenPort(caller, portName, baudRate, errorText);
}

bool HalvernLxInterface::OpenPort(
    const char* caller, const std::string& portName, std::uint32_t baudRate, std::string& errorText)
{
    // Recorded before the attempt, so GetOpenedBaudRate reports the requested rate even when the
    // open fails.
    openedBaudRate = baudRate;
    std::uint32_t error = 0;
    if (!port.Open(caller, portName, baudRate, 8, kOneStopBit, kParityNone, false, error)) {
        errorText = "Unable to open: " + portName + ", reason: " + SystemErrorText(error) + ".";
        return false;
    }
    // Whatever the parser held came from the line before this open: a frame
    // or a card read cut off there would swallow the next line's first bytes.
    receiveParser = ReceiveParser();
    ChangeState("HalvernLxInterface::OpenSerialPort()", ReaderState::Open);
    return true;
}

bool HalvernLxInterface::IsPortOpen()
{
    MutexLock guard(&lock, Mutex::kInfinite);
    return port.IsOpen();
}

// The traffic time is kept as well, so HasRecentTraffic can stay true for a while after closing.
void HalvernLxInterface::ClosePort(const char* caller)
{
    MutexLock guard(&lock, Mutex::kInfinite);
    port.Close();
    ChangeState(caller, ReaderState::Unopened);
}

bool HalvernLxInterface::IsSerialPortOpen(const char* caller, std::string& portName, std::uint32_t& baudRate)
{
    MutexLock guard(&lock, Mutex::kInfinite);
    const bool open = port.GetOpenSettings(portName, baudRate);
    DebugTrace(true, "HalvernLxInterface::IsSerialPortOpen() - %s checking is serial port is open, %c.", caller,
               open ? 'Y' : 'N');
    return open;
}

bool HalvernLxInterface::CheckSerialPort(std::string& readerId)
{
    MutexLock guard(&lock, Mutex::kInfinite);
    std::uint8_t byte = 0;
    const std::uint64_t drainEnd = ElapsedMilliseconds() + kDrainLimitMs;
    std::uint32_t drained = 0;
    // Read comes last in the condition: once a limit is reached no further byte is taken from the
    // port, so none is lost unparsed.
    while (drained < kDrainLimitBytes && ElapsedMilliseconds() < drainEnd && port.IsOpen() && port.Read(byte, 0)) {
        ++drained;
        // The parser is a member, so a frame split between two calls is completed by the second.
        ParseResult result = receiveParser.ParseByte(byte, port.GetBaudRate());
        if (auto* message = std::get_if<ReaderMessage>(&result)) {
            PushReceivedMessage(*message);
            trafficTime = ElapsedMilliseconds();
            trafficBaudRate = port.GetBaudRate();
            // Only a parsed message proves the application is answering; a card read leaves the
            // state alone.
            if (state != ReaderState::ConnectedToApp) {
                ChangeState("HalvernLxInterface::CheckSerialPort()", ReaderState::ConnectedToApp);
            }
        } else if (auto* text = std::get_if<std::string>(&result)) {
            // Returns at once because readerId holds one read. Later bytes wait for the next call,
            // and nothing queued is written in this one.
            readerId = std::move(*text);
            trafficBaudRate = port.GetBaudRate();
            trafficTime = ElapsedMilliseconds();
            return true;
        }
    }
    ReaderMessage message;
    // Testing suspended before popping keeps the message in the queue during a suspension;
    // receiving goes on regardless.
    if (!suspended && PopTransmitMessage(message)) {
        std::visit(SerialTransmitVisitor{&port}, message);
    }
    return false;
}

void HalvernLxInterface::RequestConfiguration() { PushTransmitMessage(GetConfigurationMessage()); }

void HalvernLxInterface::SendConfiguration(const SetConfigurationMessage& message) { PushTransmitMessage(message); }

void HalvernLxInterface::PushTransmitMessage(const ReaderMessage& message)
{
    MutexLock guard(&lock, Mutex::kInfinite);
    transmitQueue.push_back(message);
}

void HalvernLxInterface::PushReceivedMessage(const ReaderMessage& message)
{
    MutexLock guard(&lock, Mutex::kInfinite);
    receiveQueue.push_back(message);
}

// Messages leave in the order they were pushed; on false, message is left untouched.
bool HalvernLxInterface::PopTransmitMessage(ReaderMessage& message)
{
    MutexLock guard(&lock, Mutex::kInfinite);
    if (transmitQueue.empty()) {
        return false;
    }
    message = std::move(transmitQueue.front());
    transmitQueue.pop_front();
    return true;
}

bool HalvernLxInterface::PopReceivedMessage(ReaderMessage& message)
{
    MutexLock guard(&lock, Mutex::kInfinite);
    if (receiveQueue.empty()) {
        return false;
    }
    message = std::move(receiveQueue.front());
    receiveQueue.pop_front();
    return true;
}

bool HalvernLxInterface::HasRecentTraffic()
{
    MutexLock guard(&lock, Mutex::kInfinite);
    return HasRecentTrafficAt(ElapsedMilliseconds());
}

// The caller holds the lock. A rate of 0 means nothing has been heard yet; without that test the
// initial time 0 would count as traffic while the clock is below the window. With traffic at 1000,
// 30999 is still recent and 31000 is not.
bool HalvernLxInterface::HasRecentTrafficAt(std::uint64_t now) const
{
    return trafficBaudRate != 0 && now - trafficTime < kRecentTrafficWindowMs;
}

bool HalvernLxInterface::IsConnectedToApp()
{
    MutexLock guard(&lock, Mutex::kInfinite);
    return state == ReaderState::ConnectedToApp;
}

// Taking the lock waits for a CheckSerialPort in progress, so none of its writes is under way when
// this returns. Messages can still be pushed meanwhile and go out one per call after Resume.
void HalvernLxInterface::Suspend()
{
    MutexLock guard(&lock, Mutex::kInfinite);
    suspended = true;
}

void HalvernLxInterface::Resume()
{
    MutexLock guard(&lock, Mutex::kInfinite);
    suspended = false;
}

bool HalvernLxInterface::IsSuspended()
{
    MutexLock guard(&lock, Mutex::kInfinite);
    return suspended;
}

ReaderState HalvernLxInterface::GetState()
{
    MutexLock guard(&lock, Mutex::kInfinite);
    return state;
}

std::size_t HalvernLxInterface::TransmitQueueLength()
{
    MutexLock guard(&lock, Mutex::kInfinite);
    return transmitQueue.size();
}

// Does not follow a rate change made by SerialTransmitVisitor; it stays at what the last open
// asked for.
std::uint32_t HalvernLxInterface::GetOpenedBaudRate()
{
    MutexLock guard(&lock, Mutex::kInfinite);
    return openedBaudRate;
}

// The caller holds the lock. The trace comes before the assignment because it names the old state,
// and an unchanged state is not traced.
void HalvernLxInterface::ChangeState(const char* caller, ReaderState newState)
{
    if (newState == state) {
        return;
    }
    DebugTrace(true, "%s - Changing State from: %s to %s.", caller, ReaderStateName(state), ReaderStateName(newState));
    state = newState;
}

}  // namespace corvane
