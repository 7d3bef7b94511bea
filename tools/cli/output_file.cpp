#include "tools/cli/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace corvane::cli {

namespace {

constexpr int kNameAttempts = 100;

std::string Reason(const std::string& path, int error)
{
    return "cannot write " + path + ": " + std::strerror(error);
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
    if (std::filesystem::is_directory(name)) {
        error = Reason(target, EISDIR);
        return false;
    }
    // A hidden name in the same directory, so that the rename stays on one file system.
    const std::string stem = (name.parent_path() / ("." + name.filename().string())).string();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string candidate = stem + ".corvane-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        descriptor = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            temporaryPath = candidate;
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    error = Reason(target, errno);
    return false;
}

bool OutputFile::Commit(const std::string& contents, std::string& error)
{
    int failure = descriptor >= 0 ? 0 : EBADF;
    for (std::size_t written = 0; failure == 0 && written < contents.size();) {
        const ssize_t count = ::write(descriptor, contents.data() + written, contents.size() - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
        } else if (count == 0 || errno != EINTR) {
            failure = count == 0 ? EIO : errno;
        }
    }
    if (failure == 0 && ::fsync(descriptor) != 0) {
        failure = errno;
    }
    if (descriptor >= 0 && ::close(descriptor) != 0 && failure == 0) {
        failure = errno;
    }
    descriptor = -1;
    if (failure == 0 && std::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        failure = errno;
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
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
    if (!temporaryPath.empty()) {
        ::unlink(temporaryPath.c_str());
        temporaryPath.clear();
    }
}

} // namespace corvane::cli
