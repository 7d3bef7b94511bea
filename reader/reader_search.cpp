#include "reader/reader_search.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>

#include "flasher/stm32_protocol.h"
#include "reader/parameter_ranges.h"
#include "reader/receive_parser.h"
#include "serial/serial_port.h"
#include "support/debug_trace.h"
#include "support/error_text.h"

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSearchCaller = "ReaderSearch";
// Reads are made in slices this long, so a wait ends soon after its answer.
constexpr std::uint32_t kSearchSliceMs = 10;
// A line that has carried nothing for this long has finished its replies.
constexpr std::uint32_t kSearchQuietMs = 20;
// The bootloader's speed and line settings (AN3155: 8 data bits, even parity).
constexpr std::uint32_t kSearchBootloaderBaud = 57600;
// Get ID's reply: ACK, the count of id bytes less one (1), the id, ACK.
constexpr std::uint32_t kGetIdReplySize = 5;

class ReaderSearch {
public:
    ReaderSearch(const std::string& portName, const ReaderSearchTiming& timing) : portName(portName), timing(timing) { }

    ReaderSearchResult Run(const std::vector<std::uint32_t>& speeds);

private:
    bool Open(std::uint32_t baud, std::int32_t parity);
    bool AskReaderAt(std::uint32_t baud);
    bool SendRequest();
    bool ListenForConfiguration(ReceiveParser& parser, std::uint32_t waitMs);
    bool AskBootloader();
    bool StartByteAnswered();
    bool ReadProductId();
    void DrainUntilQuiet(std::uint32_t limitMs);

    SerialPort port;
    const std::string portName;
    const ReaderSearchTiming timing;
    ReaderSearchResult result;
};

ReaderSearchResult ReaderSearch::Run(const std::vector<std::uint32_t>& speeds)
{
    for (const std::uint32_t baud : speeds) {
        if (AskReaderAt(baud)) {
            result.finding = PortFinding::Reader;
            result.baudRate = baud;
            result.heardOther = false;
            // A second request may have gone out: let its answer pass.
            DrainUntilQuiet(timing.speedWaitMs);
            DebugTrace(true, "ReaderSearch::Run() - The reader on %s answers at %u.", portName.c_str(), baud);
            return result;
        }
        if (result.finding == PortFinding::NotOpened) {
            return result;
        }
    }
    if (AskBootloader()) {
        result.finding = PortFinding::Bootloader;
        result.heardOther = false;
        DebugTrace(true, "ReaderSearch::Run() - A bootloader runs on %s, product id 0x%03X.", portName.c_str(),
            result.productId);
        return result;
    }
    if (result.finding != PortFinding::NotOpened) {
        DebugTrace(true, "ReaderSearch::Run() - Nothing answers on %s%s.", portName.c_str(),
            result.heardOther ? " (bytes came, but no answer)" : "");
    }
    return result;
}

// The first open, or the port opened again with other settings; the input
// the line held from before is thrown away.
bool ReaderSearch::Open(std::uint32_t baud, std::int32_t parity)
{
    std::uint32_t error = 0;
    const bool opened = port.IsOpen() ? port.ChangeBaudRateAndParity(kSearchCaller, baud, parity, error)
                                      : port.Open(kSearchCaller, portName, baud, 8, kOneStopBit, parity, false, error);
    if (!opened) {
        result.finding = PortFinding::NotOpened;
        result.errorText = "Unable to open: " + portName + ", reason: " + SystemErrorText(error) + ".";
        return false;
    }
    port.DiscardInput();
    return true;
}

// A reader whose receiver the wrong speeds before left inside a frame may
// take the first request as the rest of it: the request goes out a second
// time, after a pause, when the first brings no answer.
bool ReaderSearch::AskReaderAt(std::uint32_t baud)
{
    if (!Open(baud, kParityNone)) {
        return false;
    }
    ReceiveParser parser;
    const std::uint32_t firstWait = timing.speedWaitMs / 2;
    return (SendRequest() && ListenForConfiguration(parser, firstWait))
        || (SendRequest() && ListenForConfiguration(parser, timing.speedWaitMs - firstWait));
}

bool ReaderSearch::SendRequest()
{
    const GetConfigurationMessage request;
    const auto size = static_cast<std::uint32_t>(request.FrameSize());
    DebugTraceBytes(true, "ReaderSearch::SendRequest() - Sending GetConfigurationMessage @ %u.", size, request.Data(),
        port.GetBaudRate());
    return port.Write(request.Data(), size);
}

// True once a Current Configuration with a good CRC has arrived.
bool ReaderSearch::ListenForConfiguration(ReceiveParser& parser, std::uint32_t waitMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    std::uint8_t buffer[64];
    while (port.IsOpen()) {
        const std::uint32_t count = port.Read(buffer, sizeof buffer, kSearchSliceMs);
        result.heardOther = result.heardOther || count != 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            ParseResult parsed = parser.ParseByte(buffer[i], port.GetBaudRate());
            const auto* message = std::get_if<ReaderMessage>(&parsed);
            if (message != nullptr && std::holds_alternative<CurrentConfigurationMessage>(*message)) {
                result.configuration = std::get<CurrentConfigurationMessage>(*message);
                return true;
            }
        }
        if (Clock::now() >= deadline) {
            break;
        }
    }
    return false;
}

// Up to two start bytes, the second only when the first is not answered: a
// bootloader that runs already may hold a command's first byte, and then
// takes the first start byte as its second. ACK (a bootloader that waited
// for its start) and NACK (one started before) both say that a bootloader
// runs; Get ID then has to confirm it.
bool ReaderSearch::AskBootloader()
{
    if (!Open(kSearchBootloaderBaud, kParityEven)) {
        return false;
    }
    DrainUntilQuiet(timing.speedWaitMs);
    return StartByteAnswered() && ReadProductId();
}

bool ReaderSearch::StartByteAnswered()
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::uint8_t start = kStm32Init;
        DebugTrace(true, "ReaderSearch::StartByteAnswered() - Sending start byte 0x7F on %s.", portName.c_str());
        std::uint8_t answer = 0;
        if (!port.Write(&start, 1)) {
            return false;
        }
        if (port.Read(&answer, 1, timing.bootloaderWaitMs) == 0) {
            continue;
        }
        if (answer == kStm32Ack || answer == kStm32Nack) {
            return true;
        }
        result.heardOther = true;
        DebugTrace(true, "ReaderSearch::StartByteAnswered() - Answer 0x%02X is not a bootloader's.", answer);
        return false;
    }
    return false;
}

bool ReaderSearch::ReadProductId()
{
    const std::uint8_t command[2] = {kStm32CmdGetId, kStm32CmdGetId ^ 0xFF};
    if (!port.Write(command, sizeof command)) {
        return false;
    }
    std::uint8_t reply[kGetIdReplySize] = {};
    const std::uint32_t count = port.Read(reply, sizeof reply, timing.bootloaderWaitMs);
    if (count != sizeof reply || reply[0] != kStm32Ack || reply[1] != 1 || reply[4] != kStm32Ack) {
        result.heardOther = true;
        DebugTraceBytes(true, "ReaderSearch::ReadProductId() - Not a Get ID reply.", count, reply);
        return false;
    }
    result.productId = static_cast<std::uint16_t>(reply[2] << 8 | reply[3]);
    return true;
}

// Drops what arrives until the line has been quiet a moment; a line that
// never goes quiet is left after limitMs.
void ReaderSearch::DrainUntilQuiet(std::uint32_t limitMs)
{
    const auto limit = Clock::now() + std::chrono::milliseconds(limitMs);
    std::uint8_t buffer[64];
    bool quiet = false;
    while (!quiet && port.IsOpen() && Clock::now() < limit) {
        quiet = port.Read(buffer, sizeof buffer, kSearchQuietMs) == 0;
    }
}

} // namespace

std::vector<std::uint32_t> ReaderSpeedsFrom(std::uint32_t first)
{
    std::vector<std::uint32_t> speeds(std::begin(kReaderBaudRates), std::end(kReaderBaudRates));
    const auto found = std::find(speeds.begin(), speeds.end(), first);
    if (found != speeds.end()) {
        std::rotate(speeds.begin(), found, found + 1);
    }
    return speeds;
}

ReaderSearchResult SearchPort(const std::string& portName, std::uint32_t firstBaud, const ReaderSearchTiming& timing)
{
    return ReaderSearch(portName, timing).Run(ReaderSpeedsFrom(firstBaud));
}

std::vector<ReaderSearchResult> SearchPorts(
    const std::vector<std::string>& portNames, std::uint32_t firstBaud, const ReaderSearchTiming& timing)
{
    std::vector<ReaderSearchResult> results(portNames.size());
    std::vector<std::thread> searches;
    for (std::size_t i = 0; i < portNames.size(); ++i) {
        searches.emplace_back([&, i] { results[i] = SearchPort(portNames[i], firstBaud, timing); });
    }
    for (std::thread& search : searches) {
        search.join();
    }
    return results;
}

} // namespace corvane
