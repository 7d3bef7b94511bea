/*
 * Replaces a file in one step: Create opens a hidden, numbered temporary file in the target's
 * directory, and Commit writes, flushes and closes it before renaming it onto the target. Commit
 * needs a successful Create first and otherwise fails with EBADF. Discard removes what is left
 * over, and a null file with an empty temporaryPath tells it there is nothing to do.
 */
#include "tools/cli/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace corvane::cli {

namespace {

// Temporary files left by runs that were killed take the next number.
constexpr int kNameAttempts = 100;

std::string Reason(const std::string& path, int error)
{
    return "cannot write " + path + ": " + std::strerror(error);
}

// The written bytes on the disk before the file takes its name.
bool Flushed(std::FILE* file)
{
    // fflush hands the stdio buffer to the system; only then can fsync put those bytes on the
    // disk.
    if (std::fflush(file) != 0) {
        return false;
    }
#ifndef _WIN32
    return ::fsync(fileno(file)) == 0;
#else
    return true;
#endif
}

} // namespace

OutputFile::~OutputFile()
{
    Discard();
}

bool OutputFile::Create(const std::string& target, std::string& error)
{
    Discard();
    path = target;
    const std::filesystem::path name(target);
    std::error_code ignored;
    if (std::filesystem::is_directory(name, ignored)) {
        error = Reason(target, EISDIR);
        return false;
    }
    // A hidden name in the same directory, so that the rename stays on one file system.
    const std::string stem = (name.parent_path() / ("." + name.filename().string() + ".corvane-partial-")).string();
    // Mode "x" refuses an existing file, so two runs never share one: "a.bin" tries
    // ".a.bin.corvane-partial-0", then "-1". Errors other than EEXIST end the search.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string candidate = stem + std::to_string(attempt);
        errno = 0;
        file = std::fopen(candidate.c_str(), "wbx");
        if (file != nullptr) {
            temporaryPath = candidate;
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    error = Reason(target, errno != 0 ? errno : EEXIST);
    return false;
}

bool OutputFile::Commit(const std::string& contents, std::string& error)
{
    errno = 0;
    int failure = file != nullptr ? 0 : EBADF;
    if (failure == 0 && (std::fwrite(contents.data(), 1, contents.size(), file) != contents.size() || !Flushed(file))) {
        failure = errno != 0 ? errno : EIO;
    }
    // Closed even after a failed write, but the first error is the one reported.
    if (file != nullptr && std::fclose(file) != 0 && failure == 0) {
        failure = errno != 0 ? errno : EIO;
    }
    file = nullptr;
    std::error_code renamed;
    if (failure == 0) {
        std::filesystem::rename(temporaryPath, path, renamed);
        failure = renamed.value();
    }
    if (failure != 0) {
        error = Reason(path, failure);
        Discard();
        return false;
    }
    temporaryPath.clear();
    return true;
}

void OutputFile::Discard()
{
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
    if (!temporaryPath.empty()) {
        std::error_code ignored;
        std::filesystem::remove(temporaryPath, ignored);
        temporaryPath.clear();
    }
}

} // namespace corvane::cli
