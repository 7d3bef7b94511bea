// Frames and messages of the reader link.
//
// A frame is an 8-byte header (type, payload length, fixed word 0x0101, CRC
// of the payload), all big-endian, followed by at most 18 payload bytes. Each
// message class holds its frame bytes in wire order, so writing a message is
// writing its first FrameSize() bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <variant>

namespace corvane {

enum MessageType : std::uint16_t {
    kGetConfiguration = 0x1001,
    kSetConfiguration = 0x1002,
    kCurrentConfiguration = 0x1003,
    kSwitchToBootloader = 0x1004,
};

constexpr std::uint16_t kFrameHeaderSize = 8;
constexpr std::uint16_t kMaxPayloadLength = 18;
constexpr std::uint16_t kSetConfigurationPayloadLength = 11;
constexpr std::uint16_t kCurrentConfigurationPayloadLength = 18;

std::uint16_t ComputeCrc16(const void* data, std::size_t length);
bool IsValidMessageType(std::uint16_t type);
const char* MessageTypeName(std::uint16_t type);

// The parameters the user edits.
struct ReaderConfiguration {
    std::uint8_t radioPower = 25;       // dBm
    std::uint16_t timedInterval = 250;  // ms
    std::uint8_t pulseWidth = 80;       // µs
    std::uint16_t pulsePeriod = 1600;   // µs
    std::uint8_t bufferPeriod = 2;      // s
    std::uint32_t baudRate = 57600;     // bit/s
    std::uint8_t serialMode = 1;        // 1 ASCII, 2 HID
};

// Header operations and storage shared by the frame and the message classes.
template <std::size_t PayloadCapacity>
class FrameBytes {
public:
    static constexpr std::size_t kCapacity = PayloadCapacity;

    void InitializeHeader(std::uint16_t type, std::uint16_t payloadLength)
    {
        SetTypeAndLength(type, payloadLength);
        bytes[4] = 0x01;
        bytes[5] = 0x01;
        SetCrc(0);
    }
    void SetTypeAndLength(std::uint16_t type, std::uint16_t payloadLength)
    {
        Put16(0, type);
        Put16(2, payloadLength);
    }
    void SetCrc(std::uint16_t crc) { Put16(6, crc); }
    void ComputeCrc() { SetCrc(ComputeCrc16(Payload(), PayloadBytes())); }

    std::uint16_t GetType() const { return Get16(0); }
    std::uint16_t GetPayloadLength() const { return Get16(2); }
    std::uint16_t GetCrc() const { return Get16(6); }
    std::uint8_t* Payload() { return bytes.data() + kFrameHeaderSize; }
    const std::uint8_t* Payload() const { return bytes.data() + kFrameHeaderSize; }
    // Header plus the payload length field, bounded by the room there is.
    std::size_t FrameSize() const { return kFrameHeaderSize + PayloadBytes(); }
    const std::uint8_t* Data() const { return bytes.data(); }

protected:
    std::size_t PayloadBytes() const
    {
        return GetPayloadLength() < PayloadCapacity ? GetPayloadLength() : PayloadCapacity;
    }
    void Put16(std::size_t offset, std::uint16_t value)
    {
        bytes[offset] = static_cast<std::uint8_t>(value >> 8);
        bytes[offset + 1] = static_cast<std::uint8_t>(value & 0xFF);
    }
    std::uint16_t Get16(std::size_t offset) const
    {
        return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
    }
    std::uint16_t PayloadGet16(std::size_t offset) const { return Get16(kFrameHeaderSize + offset); }
    void PayloadPut16(std::size_t offset, std::uint16_t value) { Put16(kFrameHeaderSize + offset, value); }
    // Zeroes the payload area and copies at most PayloadCapacity bytes of a
    // received frame's payload, keeping the received length and CRC.
    template <std::size_t Other>
    void CopyReceived(const FrameBytes<Other>& frame)
    {
        InitializeHeader(frame.GetType(), frame.GetPayloadLength());
        std::fill(bytes.begin() + kFrameHeaderSize, bytes.end(), 0);
    }
    template <std::size_t Other>
    void CopyReceivedPayload(const FrameBytes<Other>& frame)
    {
        const std::size_t count = std::min<std::size_t>({frame.GetPayloadLength(), PayloadCapacity, Other});
        std::copy_n(frame.Payload(), count, Payload());
        SetCrc(frame.GetCrc());
    }

    std::array<std::uint8_t, kFrameHeaderSize + PayloadCapacity> bytes{};
};

// The generic frame the receive parser assembles.
class ReaderFrame : public FrameBytes<kMaxPayloadLength> {
public:
    ReaderFrame() { Reset(); }
    void Reset()
    {
        InitializeHeader(0, 0);
        std::fill(bytes.begin() + kFrameHeaderSize, bytes.end(), 0);
    }
};

class GetConfigurationMessage : public FrameBytes<0> {
public:
    GetConfigurationMessage() { InitializeHeader(kGetConfiguration, 0); }
    explicit GetConfigurationMessage(const ReaderFrame& frame)
    {
        CopyReceived(frame);
        CopyReceivedPayload(frame);
    }
};

class SwitchToBootloaderMessage : public FrameBytes<0> {
public:
    SwitchToBootloaderMessage()
    {
        InitializeHeader(kSwitchToBootloader, 0);
        ComputeCrc();
    }
    explicit SwitchToBootloaderMessage(const ReaderFrame& frame)
    {
        CopyReceived(frame);
        CopyReceivedPayload(frame);
    }
};

class SetConfigurationMessage : public FrameBytes<kSetConfigurationPayloadLength> {
public:
    SetConfigurationMessage(std::uint16_t timedInterval, std::uint8_t radioPower, std::uint8_t byteOne,
                            std::uint8_t pulseWidth, std::uint16_t pulsePeriod, std::uint8_t bufferPeriod,
                            std::uint32_t baudRate, std::uint8_t serialMode);
    explicit SetConfigurationMessage(const ReaderConfiguration& configuration);
    explicit SetConfigurationMessage(const ReaderFrame& frame)
    {
        CopyReceived(frame);
        CopyReceivedPayload(frame);
    }

    std::uint8_t GetRadioPower() const { return Payload()[0]; }
    std::uint16_t GetTimedInterval() const { return PayloadGet16(2); }
    std::uint8_t GetPulseWidth() const { return Payload()[4]; }
    std::uint16_t GetPulsePeriod() const { return PayloadGet16(5); }
    std::uint8_t GetBufferPeriod() const { return Payload()[7]; }
    std::uint32_t GetBaudRate() const { return static_cast<std::uint32_t>(PayloadGet16(8)) * 100; }
    std::uint8_t GetSerialMode() const { return Payload()[10] == 2 ? 2 : 1; }
    ReaderConfiguration GetConfiguration() const;
};

class CurrentConfigurationMessage : public FrameBytes<kCurrentConfigurationPayloadLength> {
public:
    CurrentConfigurationMessage();
    CurrentConfigurationMessage(std::uint8_t firmwareMajor, std::uint8_t firmwareMinor, std::uint32_t firmwareCrc,
                                std::uint8_t rfMajor, std::uint8_t rfMinor, bool flag,
                                const ReaderConfiguration& configuration);
    explicit CurrentConfigurationMessage(const ReaderFrame& frame)
    {
        CopyReceived(frame);
        Payload()[8] = 1;
        CopyReceivedPayload(frame);
    }

    void GetFirmwareVersion(std::uint8_t& major, std::uint8_t& minor) const
    {
        major = Payload()[0];
        minor = Payload()[1];
    }
    std::uint32_t GetFirmwareCrc() const
    {
        return (static_cast<std::uint32_t>(PayloadGet16(2)) << 16) | PayloadGet16(4);
    }
    void GetRfModuleVersion(std::uint8_t& major, std::uint8_t& minor) const
    {
        major = Payload()[6];
        minor = Payload()[7];
    }
    bool GetFlag() const { return Payload()[8] != 0; }
    std::uint8_t GetRadioPower() const { return Payload()[9]; }
    std::uint16_t GetTimedInterval() const { return PayloadGet16(11); }
    std::uint8_t GetPulseWidth() const { return Payload()[13]; }
    std::uint16_t GetPulsePeriod() const { return PayloadGet16(14); }
    std::uint8_t GetBufferPeriod() const { return Payload()[16]; }
    std::uint8_t GetSerialMode() const { return Payload()[17] == 2 ? 2 : 1; }
    // The five parameters and the mode; baudRate is not carried and stays 0.
    ReaderConfiguration GetConfiguration() const;
};

// Alternatives in type-code order: index = code - 0x1001.
using ReaderMessage =
    std::variant<GetConfigurationMessage, SetConfigurationMessage, CurrentConfigurationMessage, SwitchToBootloaderMessage>;

// Builds the message of a received frame; false for an unknown type, leaving
// the message as it was.
bool ToReaderMessage(const ReaderFrame& frame, ReaderMessage& message);

// The wire bytes of any message.
inline const std::uint8_t* MessageData(const ReaderMessage& message)
{
    return std::visit([](const auto& m) { return m.Data(); }, message);
}
inline std::size_t MessageSize(const ReaderMessage& message)
{
    return std::visit([](const auto& m) { return m.FrameSize(); }, message);
}

}  // namespace corvane
