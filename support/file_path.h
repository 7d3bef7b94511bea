// Paths as the system holds them, made from the UTF-8 text the system's
// paths are kept in, and files opened by them (on Windows the narrow C
// runtime calls would read the text in the ANSI code page).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace corvane {

std::filesystem::path PathFromUtf8(const std::string& text);

// std::fopen by path; mode as fopen's ("rb").
std::FILE* OpenFile(const std::filesystem::path& path, const char* mode);

} // namespace corvane
