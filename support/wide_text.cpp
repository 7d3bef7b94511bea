/*
 * Converts between UTF-8 and UTF-16 with two Win32 calls each way: the first measures, the second
 * fills a string of that size.
 */
#include "support/wide_text.h"

#include <windows.h>

#include <climits>

namespace corvane {

std::wstring WideText(std::string_view text)
{
    // The Win32 calls take an int length and fail on zero, so empty and oversized text both give
    // an empty string.
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    // With an explicit length no terminator is counted, and embedded nulls are converted too.
    const int wideLength = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wideLength > 0 ? wideLength : 0), L'\0');
    if (wideLength > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), wideLength);
    }
    return wide;
}

std::string Utf8Text(std::wstring_view text)
{
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int narrowLength = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(narrowLength > 0 ? narrowLength : 0), '\0');
    if (narrowLength > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), narrowLength, nullptr, nullptr);
    }
    return narrow;
}

} // namespace corvane
