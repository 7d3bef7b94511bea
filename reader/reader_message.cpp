/*
 * Turns reader settings into wire frames and received frames back into typed messages. The
 * building constructors write the header first, because its length field decides how many bytes
 * the CRC covers, then the payload, then the CRC. That CRC runs over the payload alone, through a
 * table worked out at compile time. In the other direction ToReaderMessage picks the message class
 * by type code, and GetConfiguration reads the settings out of the payload.
 */
#include "reader/reader_message.h"

namespace corvane {

namespace {

constexpr std::uint16_t kCrcPolynomial = 0x1021;

// Entry i is the CRC of the single byte i, shifted through high bit first. For i = 1, 0x0100
// reaches 0x8000 after seven shifts; the eighth pushes the top bit out and the XOR leaves 0x1021.
constexpr std::array<std::uint16_t, 256> MakeCrcTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ kCrcPolynomial)
                                 : static_cast<std::uint16_t>(crc << 1);
        }
        table[i] = crc;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kCrcTable = MakeCrcTable();
static_assert(kCrcTable[1] == 0x1021 && kCrcTable[2] == 0x2042 && kCrcTable[3] == 0x3063);

struct TypeName {
    std::uint16_t type;
    const char* name;
};

constexpr TypeName kTypeNames[] = {
    {kGetConfiguration, "Get Configuration"},
    {kSetConfiguration, "Set Configuration"},
    {kCurrentConfiguration, "Current Configuration"},
    {kSwitchToBootloader, "Switch To Bootloader"},
};

}  // namespace

// Starts from 0 and folds in one byte per table lookup, so the single byte 0x01 gives
// kCrcTable[1], 0x1021. A null pointer or a length of 0 gives 0, so a message without payload
// carries CRC 0.
std::uint16_t ComputeCrc16(const void* data, std::size_t length)
{
    if (data == nullptr) {
        return 0;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        crc = static_cast<std::uint16_t>(((crc << 8) & 0xFFFF) ^ kCrcTable[((crc >> 8) ^ bytes[i]) & 0xFF]);
    }
    return crc;
}

// Relies on the codes being consecutive, 0x1001 to 0x1004; a new code has to extend this range and
// get a case in ToReaderMessage.
bool IsValidMessageType(std::uint16_t type) { return type >= kGetConfiguration && type <= kSwitchToBootloader; }

const char* MessageTypeName(std::uint16_t type)
{
    for (const TypeName& entry : kTypeNames) {
        if (entry.type == type) {
            return entry.name;
        }
    }
    return "Unknown";
}

SetConfigurationMessage::SetConfigurationMessage(std::uint16_t timedInterval, std::uint8_t radioPower,
                                                 std::uint8_t byteOne, std::uint8_t pulseWidth,
                                                 std::uint16_t pulsePeriod, std::uint8_t bufferPeriod,
                                                 std::uint32_t baudRate, std::uint8_t serialMode)
{
    InitializeHeader(kSetConfiguration, kSetConfigurationPayloadLength);
    std::uint8_t* payload = Payload();
    payload[0] = radioPower;
    payload[1] = byteOne;
    PayloadPut16(2, timedInterval);
    payload[4] = pulseWidth;
    PayloadPut16(5, pulsePeriod);
    payload[7] = bufferPeriod;
    // The speed travels in hundreds: 57600 becomes 576, sent as 0x02 0x40, and GetBaudRate
    // multiplies it back. A remainder below 100 is lost.
    PayloadPut16(8, static_cast<std::uint16_t>((baudRate / 100) & 0xFFFF));
    payload[10] = serialMode == 1 ? 1 : 2;
    ComputeCrc();
}

SetConfigurationMessage::SetConfigurationMessage(const ReaderConfiguration& c)
    : SetConfigurationMessage(c.timedInterval, c.radioPower, 1, c.pulseWidth, c.pulsePeriod, c.bufferPeriod,
                              c.baudRate, c.serialMode)
{
}

ReaderConfiguration SetConfigurationMessage::GetConfiguration() const
{
    ReaderConfiguration c;
    c.radioPower = GetRadioPower();
    c.timedInterval = GetTimedInterval();
    c.pulseWidth = GetPulseWidth();
    c.pulsePeriod = GetPulsePeriod();
    c.bufferPeriod = GetBufferPeriod();
    c.baudRate = GetBaudRate();
    c.serialMode = GetSerialMode();
    return c;
}

CurrentConfigurationMessage::CurrentConfigurationMessage()
{
    InitializeHeader(kCurrentConfiguration, kCurrentConfigurationPayloadLength);
    Payload()[8] = 1;
    ComputeCrc();
}

CurrentConfigurationMessage::CurrentConfigurationMessage(std::uint8_t firmwareMajor, std::uint8_t firmwareMinor,
                                                         std::uint32_t firmwareCrc, std::uint8_t rfMajor,
                                                         std::uint8_t rfMinor, bool flag,
                                                         const ReaderConfiguration& c)
{
    InitializeHeader(kCurrentConfiguration, kCurrentConfigurationPayloadLength);
    std::uint8_t* payload = Payload();
    payload[0] = firmwareMajor;
    payload[1] = firmwareMinor;
    // High half first: 0x12345678 puts 0x1234 at offset 2 and 0x5678 at offset 4, where
    // GetFirmwareCrc joins them again.
    PayloadPut16(2, static_cast<std::uint16_t>(firmwareCrc >> 16));
    PayloadPut16(4, static_cast<std::uint16_t>(firmwareCrc & 0xFFFF));
    payload[6] = rfMajor;
    payload[7] = rfMinor;
    payload[8] = flag ? 2 : 1;
    payload[9] = c.radioPower;
    payload[10] = 0;
    PayloadPut16(11, c.timedInterval);
    payload[13] = c.pulseWidth;
    PayloadPut16(14, c.pulsePeriod);
    payload[16] = c.bufferPeriod;
    payload[17] = c.serialMode;
    ComputeCrc();
}

ReaderConfiguration CurrentConfigurationMessage::GetConfiguration() const
{
    ReaderConfiguration c;
    c.radioPower = GetRadioPower();
    c.timedInterval = GetTimedInterval();
    c.pulseWidth = GetPulseWidth();
    c.pulsePeriod = GetPulsePeriod();
    c.bufferPeriod = GetBufferPeriod();
    // Set explicitly because a new ReaderConfiguration starts at 57600, which would otherwise pass
    // for a speed the reader had reported.
    c.baudRate = 0;
    c.serialMode = GetSerialMode();
    return c;
}

// The CRC is copied but not checked here, so the caller compares it first, as
// ReceiveParser::FinishFrame does.
bool ToReaderMessage(const ReaderFrame& frame, ReaderMessage& message)
{
    switch (frame.GetType()) {
    case kGetConfiguration:
        message = GetConfigurationMessage(frame);
        return true;
    case kSetConfiguration:
        message = SetConfigurationMessage(frame);
        return true;
    case kCurrentConfiguration:
        message = CurrentConfigurationMessage(frame);
        return true;
    case kSwitchToBootloader:
        message = SwitchToBootloaderMessage(frame);
        return true;
    default:
        return false;
    }
}

}  // namespace corvane
