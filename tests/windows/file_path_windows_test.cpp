// Paths are UTF-8 inside: a firmware image whose name is not ASCII loads.
#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "flasher/program_parser.h"
#include "support/wide_text.h"

namespace corvane {
namespace {

TEST(FilePathOnWindows, AnImageNamedOutsideAsciiLoads)
{
    wchar_t directory[MAX_PATH];
    ASSERT_NE(::GetTempPathW(MAX_PATH, directory), 0u);
    // The path from GetTempPathW ends in a backslash, so the name follows directly. In UTF-8 the
    // two non-ASCII characters take two and three bytes.
    const std::wstring wideName = std::wstring(directory) + L"corvane-\u00e9\u4e2d-image.bin";
    const std::string utf8Name = Utf8Text(wideName);
    // Created under its wide name, so the file's real name doesn't depend on the conversion the
    // parser makes.
    std::FILE* file = ::_wfopen(wideName.c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    const unsigned char bytes[] = {0x00, 0x50, 0x00, 0x20, 0xC1, 0x01, 0x00, 0x08};
    std::fwrite(bytes, 1, sizeof bytes, file);
    std::fclose(file);

    BinaryProgramParser parser;
    int errorNumber = 0;
    EXPECT_EQ(parser.Open(utf8Name, errorNumber), ProgramParserOk) << errorNumber;
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    ASSERT_TRUE(parser.GetData(data, size));
    // Compared with explicit lengths, because the bytes contain zeros that would end a C string
    // early.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size),
        std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
    ::_wremove(wideName.c_str());

    // With the file gone the same path must fail, and the reason must arrive in errorNumber.
    EXPECT_NE(parser.Open(utf8Name, errorNumber), ProgramParserOk);
    EXPECT_EQ(errorNumber, ENOENT);
}

} // namespace
} // namespace corvane
