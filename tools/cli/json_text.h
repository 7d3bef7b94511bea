// The tool's JSON, made by the JSON library: one value on one line.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace corvane::cli {

// Objects keep their keys in the order they were set.
using Json = nlohmann::ordered_json;

// The value on one line with a line feed, in ASCII only: everything else,
// control characters included, as \u escapes; bytes that are not UTF-8
// become U+FFFD (never an exception).
inline std::string JsonLine(const Json& value)
{
    return value.dump(-1, ' ', true, nlohmann::detail::error_handler_t::replace) + "\n";
}

// Bytes from the serial line as text a JSON string can hold and give back
// exactly: each byte becomes the character of the same number (ISO 8859-1),
// so a byte above 0x7F reads as one character from U+0080 to U+00FF.
inline std::string BytesAsText(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

} // namespace corvane::cli
