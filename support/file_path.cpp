/*
 * Turns UTF-8 text into a filesystem path and opens files by such a path, picking the
 * wide-character C runtime call on Windows.
 */
#include "support/file_path.h"

#include <string_view>

namespace corvane {

std::filesystem::path PathFromUtf8(const std::string& text)
{
    const std::u8string_view utf8(reinterpret_cast<const char8_t*>(text.data()), text.size());
    return std::filesystem::path(utf8);
}

std::FILE* OpenFile(const std::filesystem::path& path, const char* mode)
{
#if defined(_WIN32)
    // Each mode character is widened by itself, which suits plain ASCII modes such as "rb".
    const std::string narrowMode(mode);
    return ::_wfopen(path.c_str(), std::wstring(narrowMode.begin(), narrowMode.end()).c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

} // namespace corvane
