// Byte vectors written and shown as hexadecimal text, for tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace corvane::testing {

using Bytes = std::vector<std::uint8_t>;

// Pairs up hex digits of either case and skips every other character, even inside a pair: "7F a1"
// and "7 Fa1" both give 7F A1. A last digit without a partner is dropped.
inline Bytes FromHex(const std::string& text)
{
    Bytes bytes;
    unsigned value = 0;
    int digits = 0;
    for (char c : text) {
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        if (v < 0) continue;
        value = value * 16 + static_cast<unsigned>(v);
        if (++digits == 2) {
            bytes.push_back(static_cast<std::uint8_t>(value));
            value = 0;
            digits = 0;
        }
    }
    return bytes;
}

template <typename Message>
Bytes WireBytes(const Message& message)
{
    return Bytes(message.Data(), message.Data() + message.FrameSize());
}

inline std::string ToHex(const Bytes& bytes)
{
    std::string text;
    // Two digits, a space and the terminating null fill it exactly.
    char part[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(part, sizeof part, "%02X ", b);
        text += part;
    }
    // Drops the space after the last byte; no bytes give an empty string, on which pop_back would
    // be undefined.
    if (!text.empty()) text.pop_back();
    return text;
}

}  // namespace corvane::testing
