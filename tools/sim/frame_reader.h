// The simulated reader's own frame reader: collects the host's frames byte by
// byte and hands out those whose type, length and CRC are right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "reader/reader_message.h"

namespace corvane {

class FrameReader {
public:
    // A complete frame on its last byte; nullopt otherwise. A frame whose
    // payload length does not fit its type, or whose CRC is wrong, is dropped.
    std::optional<ReaderFrame> Feed(std::uint8_t byte);

private:
    std::optional<ReaderFrame> Finish();
    void Restart(std::uint8_t byte);

    std::uint8_t header[kFrameHeaderSize] = {};
    std::uint8_t payload[kMaxPayloadLength] = {};
    std::size_t headerCount = 0;
    std::size_t payloadCount = 0;
};

// The payload length each message type must carry.
std::uint16_t ExpectedPayloadLength(std::uint16_t type);

}  // namespace corvane
