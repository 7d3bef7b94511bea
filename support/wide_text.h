// UTF-8, the text of the whole system, to and from UTF-16, the text of the
// Win32 calls. Windows only: text turns wide at the call and back at once.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// Bytes that are not UTF-8 become U+FFFD.
std::wstring WideText(std::string_view text);

// Unpaired surrogates become U+FFFD.
std::string Utf8Text(std::wstring_view text);

} // namespace corvane
