#include "support/error_text.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "support/wide_text.h"

namespace corvane {

namespace {

constexpr DWORD kUserDefaultLanguage = 0x0400;

// The system's message for a code, as it gives it; false when it has none.
// Inserts (%1 and kin) stay as they are: a system message may hold some,
// and there are no arguments to put in.
bool SystemMessage(DWORD code, std::string& text, DWORD& failure)
{
    wchar_t* buffer = nullptr;
    const DWORD length
        = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, code, kUserDefaultLanguage, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) {
        failure = ::GetLastError();
        return false;
    }
    text = Utf8Text(std::wstring_view(buffer, length));
    ::LocalFree(buffer);
    return true;
}

} // namespace

std::string ErrorNumberText(int number)
{
    char buffer[256] = {};
    ::strerror_s(buffer, sizeof buffer, number);
    return std::string(buffer, ::strnlen(buffer, sizeof buffer));
}

std::string LastErrorText()
{
    const DWORD code = ::GetLastError(); // first, before anything can change it
    std::string text;
    DWORD failure = 0;
    if (SystemMessage(code, text, failure)) {
        return text;
    }
    char fallback[96];
    std::snprintf(fallback, sizeof fallback, "Unable to format error code:%d, reason: %d", static_cast<int>(code),
        static_cast<int>(failure));
    return fallback;
}

std::string SystemErrorText(std::uint32_t code)
{
    std::string text;
    DWORD failure = 0;
    if (!SystemMessage(code, text, failure)) {
        return "system error " + std::to_string(code);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text;
}

} // namespace corvane
