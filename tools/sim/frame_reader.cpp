/*
 * Rebuilds frames from a serial stream one byte at a time. Feed fills the header, testing the type
 * and then the length as soon as their bytes are in, then fills the payload; Finish checks the CRC
 * and builds the frame. The two counters carry the state between calls.
 */
#include "tools/sim/frame_reader.h"

#include <algorithm>

namespace corvane {

std::uint16_t ExpectedPayloadLength(std::uint16_t type)
{
    switch (type) {
    case kSetConfiguration:
        return kSetConfigurationPayloadLength;
    case kCurrentConfiguration:
        return kCurrentConfigurationPayloadLength;
    default:
        return 0;
    }
}

namespace {

std::uint16_t Get16(const std::uint8_t* bytes) { return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]); }

}  // namespace

// A byte that cannot continue the frame may still begin the next one.
void FrameReader::Restart(std::uint8_t byte)
{
    headerCount = 0;
    payloadCount = 0;
    if (byte == 0x10) {
        header[headerCount++] = byte;
    }
}

std::optional<ReaderFrame> FrameReader::Feed(std::uint8_t byte)
{
    if (headerCount < kFrameHeaderSize) {
        header[headerCount++] = byte;
        if (headerCount == 1 && byte != 0x10) {
            headerCount = 0;
        } else if (headerCount == 2 && !IsValidMessageType(Get16(header))) {
            Restart(byte);
        } else if (headerCount == 4 && Get16(header + 2) != ExpectedPayloadLength(Get16(header))) {
            // The length must match before a payload byte is stored, because nothing later bounds
            // the writes into the payload array.
            Restart(byte);
        } else if (headerCount == kFrameHeaderSize && Get16(header + 2) == 0) {
            // A frame without payload has to end here: the count below is raised before it is
            // compared, so it would never equal 0.
            return Finish();
        }
        return std::nullopt;
    }
    payload[payloadCount++] = byte;
    if (payloadCount == Get16(header + 2)) {
        return Finish();
    }
    return std::nullopt;
}

std::optional<ReaderFrame> FrameReader::Finish()
{
    const std::uint16_t length = Get16(header + 2);
    const bool crcGood = ComputeCrc16(payload, length) == Get16(header + 6);
    // Cleared before the CRC verdict, so the next byte starts a new frame either way.
    headerCount = 0;
    payloadCount = 0;
    if (!crcGood) {
        return std::nullopt;
    }
    ReaderFrame frame;
    frame.InitializeHeader(Get16(header), length);
    std::copy_n(payload, length, frame.Payload());
    frame.SetCrc(Get16(header + 6));
    return frame;
}

}  // namespace corvane
