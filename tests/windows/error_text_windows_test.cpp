// Error texts on Windows: the system's own words for its error codes.
#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <string>

#include "support/error_text.h"
#include "support/wide_text.h"

namespace corvane {
namespace {

// The system's message for a code, asked here the plain way.
std::string SystemMessage(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD length
        = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const std::string narrow = Utf8Text(std::wstring_view(text, length));
    ::LocalFree(text);
    return narrow;
}

TEST(LastErrorText, IsTheSystemsTextForAFailedOpenOfAMissingDevice)
{
    const HANDLE handle
        = ::CreateFileW(L"\\\\.\\COM254", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_EQ(handle, INVALID_HANDLE_VALUE);
    const DWORD code = ::GetLastError();
    ::SetLastError(code);
    const std::string text = LastErrorText();
    EXPECT_EQ(code, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(text, SystemMessage(ERROR_FILE_NOT_FOUND));
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n"); // as the system gives it
}

TEST(LastErrorText, KeepsTheInsertsOfAMessageThatHasThem)
{
    // "%1 is not a valid Win32 application." and kin: without arguments the
    // insert stays as it is instead of being read from nowhere.
    ::SetLastError(ERROR_BAD_EXE_FORMAT);
    const std::string text = LastErrorText();
    EXPECT_NE(text.find("%1"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("Unable to format", 0), std::string::npos) << text;
}

TEST(LastErrorText, NamesTheCodeWhenTheSystemHasNoText)
{
    ::SetLastError(0x20001234); // a code of an application's own (customer bit set): no system text
    EXPECT_EQ(LastErrorText(), "Unable to format error code:536875572, reason: 317"); // ERROR_MR_MID_NOT_FOUND
}

TEST(SystemErrorText, IsAPhraseWithoutTheClosingBreakAndFullStop)
{
    std::string expected = SystemMessage(ERROR_ACCESS_DENIED);
    ASSERT_GE(expected.size(), 3u);
    ASSERT_EQ(expected.substr(expected.size() - 3), ".\r\n");
    expected.resize(expected.size() - 3);
    EXPECT_EQ(SystemErrorText(ERROR_ACCESS_DENIED), expected);
    EXPECT_EQ(SystemErrorText(0x20001234), "system error 536875572");
}

TEST(ErrorNumberText, IsTheRuntimesTextForAnErrno)
{
    EXPECT_EQ(ErrorNumberText(ENOENT), "No such file or directory");
    EXPECT_EQ(ErrorNumberText(EACCES), "Permission denied");
}

} // namespace
} // namespace corvane
