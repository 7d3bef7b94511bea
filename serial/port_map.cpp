#include "serial/port_map.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

#include "serial/serial_port.h"
#include "serial/terminal_device.h"
#include "support/error_text.h"

namespace corvane {

namespace {

// A family of real device nodes and the COM numbers it takes.
struct DeviceFamily {
    std::string_view prefix;
    std::uint32_t firstCom;
    std::uint32_t slots;  // nodes numbered 0 to slots-1; 0 for no limit
    std::string_view label;
};

constexpr DeviceFamily kDeviceFamilies[] = {
    {"/dev/ttyS", 1, 32, "Communications Port"},
    {"/dev/ttyUSB", 33, 32, "USB Serial Port"},
    {"/dev/ttyACM", 65, 0, "USB Serial Port"},
};

constexpr std::string_view kMapFolder = "corvane-ports";
constexpr std::string_view kEntryPrefix = "com";
constexpr std::string_view kNameSuffix = ".name";
constexpr std::string_view kLockSuffix = ".lock";
constexpr std::string_view kVirtualLabel = "Virtual Serial Port";

std::atomic<unsigned> temporaryCounter{0};

// Another process may hold a lock for a moment while it looks at the map:
// registration waits this long before it takes the number as served.
constexpr auto kLockPatience = std::chrono::milliseconds(250);
constexpr auto kLockRetry = std::chrono::milliseconds(5);

// A whole, non-empty run of decimal digits that fits 32 bits.
bool ParseNumber(std::string_view text, std::uint32_t& number)
{
    if (text.empty() || text.size() > 10) {
        return false;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    number = static_cast<std::uint32_t>(value);
    return true;
}

// The COM number of a canonical entry name: "com" and the number without
// leading zeros, nothing after it.
std::optional<std::uint32_t> EntryNameNumber(std::string_view name)
{
    std::uint32_t comNumber = 0;
    if (name.substr(0, kEntryPrefix.size()) != kEntryPrefix ||
        !ParseNumber(name.substr(kEntryPrefix.size()), comNumber) || comNumber == 0 ||
        name.substr(kEntryPrefix.size()) != std::to_string(comNumber)) {
        return std::nullopt;
    }
    return comNumber;
}

std::string ComTag(std::uint32_t comNumber) { return "(COM" + std::to_string(comNumber) + ")"; }

std::string LabelledName(std::string_view label, std::uint32_t comNumber)
{
    return std::string(label) + " " + ComTag(comNumber);
}

std::string EntryPath(const std::string& directory, std::uint32_t comNumber)
{
    return directory + "/" + std::string(kEntryPrefix) + std::to_string(comNumber);
}

std::string NamePath(const std::string& directory, std::uint32_t comNumber)
{
    return EntryPath(directory, comNumber) + std::string(kNameSuffix);
}

std::string LockPath(const std::string& directory, std::uint32_t comNumber)
{
    return EntryPath(directory, comNumber) + std::string(kLockSuffix);
}

// Why the directory cannot hold the map; empty when it can or is missing.
// The map is only trusted when it is a directory of this user that no one
// else can write to (the /tmp fallback is shared by everyone).
std::string DirectoryProblem(const std::string& directory)
{
    struct stat info {};
    if (::lstat(directory.c_str(), &info) != 0) {
        return errno == ENOENT ? "" : ErrorNumberText(errno);
    }
    if (S_ISLNK(info.st_mode)) {
        return "it is a symbolic link";
    }
    if (!S_ISDIR(info.st_mode)) {
        return "it is not a directory";
    }
    if (info.st_uid != ::geteuid()) {
        return "it belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "other users can write to it";
    }
    return "";
}

bool IsOwnDirectory(const std::string& directory)
{
    struct stat info {};
    return ::lstat(directory.c_str(), &info) == 0 && DirectoryProblem(directory).empty();
}

// The locks this process holds, by lock file path, for the entries it serves.
struct HeldLocks {
    std::mutex mutex;
    std::map<std::string, int> descriptors;
};

HeldLocks& Held()
{
    static HeldLocks* locks = new HeldLocks;  // lives until the process ends, as do the locks
    return *locks;
}

// Whether the descriptor still belongs to the file at the path (its holder
// may have removed the file while this process waited for the lock).
bool IsFileAtPath(int fd, const std::string& path)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// Whether some process (this one included) holds the lock of an entry.
bool LockIsHeld(const std::string& lockPath)
{
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // lets a shared lock taken just now go again
    return held;
}

// Takes (or keeps) this process's exclusive lock on a lock file. False with
// the errno in error: EBUSY when another process holds it.
bool AcquireLock(const std::string& lockPath, int& error)
{
    HeldLocks& held = Held();
    std::lock_guard<std::mutex> guard(held.mutex);
    if (const auto found = held.descriptors.find(lockPath); found != held.descriptors.end()) {
        if (IsFileAtPath(found->second, lockPath)) {
            return true;
        }
        ::close(found->second);  // its file was removed with its directory
        held.descriptors.erase(found);
    }
    const auto giveUp = std::chrono::steady_clock::now() + kLockPatience;
    for (;;) {
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            error = errno;
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (IsFileAtPath(fd, lockPath)) {
                held.descriptors[lockPath] = fd;
                return true;
            }
            ::close(fd);  // locked a file its last holder had just removed: take the new one
            continue;
        }
        error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK) {
            return false;
        }
        if (std::chrono::steady_clock::now() >= giveUp) {
            error = EBUSY;
            return false;
        }
        std::this_thread::sleep_for(kLockRetry);
    }
}

// Removes the lock file and lets this process's lock on it go.
void ReleaseLock(const std::string& lockPath)
{
    HeldLocks& held = Held();
    std::lock_guard<std::mutex> guard(held.mutex);
    const auto found = held.descriptors.find(lockPath);
    if (found == held.descriptors.end()) {
        return;
    }
    if (IsFileAtPath(found->second, lockPath)) {
        ::unlink(lockPath.c_str());  // before the lock goes, so no one takes a file about to vanish
    }
    ::close(found->second);
    held.descriptors.erase(found);
}

// An entry counts while its link leads to a terminal and, for a
// pseudo-terminal, while the process that registered it still serves it.
bool EntryCounts(const std::string& directory, std::uint32_t comNumber)
{
    struct stat info {};
    if (::stat(EntryPath(directory, comNumber).c_str(), &info) != 0 || !IsTerminalNode(info)) {
        return false;
    }
    return !IsPseudoTerminalNode(info) || LockIsHeld(LockPath(directory, comNumber));
}

// Whether a name can be listed, chosen and given as --port: not one that
// would be taken for a device path, and without control characters (a NUL
// cuts it short on a command line; escapes would drive the terminal that
// lists it).
bool IsUsableName(const std::string& name)
{
    if (name.starts_with("/") || name.starts_with("./") || name.starts_with("../")) {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// The .name file's first line, made to carry "(COM<N>)" as its first
// "(COM" tag and to parse back to its own number; the virtual port's name
// without it, or when the line is not a usable name.
std::string DisplayName(const std::string& directory, std::uint32_t comNumber)
{
    std::string name;
    std::ifstream file(NamePath(directory, comNumber));
    if (file && std::getline(file, name) && !name.empty() && name.back() == '\r') {
        name.pop_back();
    }
    if (name.empty() || !IsUsableName(name)) {
        return LabelledName(kVirtualLabel, comNumber);
    }
    if (name.find(ComTag(comNumber)) == std::string::npos) {
        name += " " + ComTag(comNumber);
    }
    // It opens the port of the number it parses to, and the command line
    // reads the number from its first "(COM" tag: both must be its own.
    if (SerialPort::ParsePortNumber(name) != comNumber || name.find("(COM") != name.find(ComTag(comNumber))) {
        return LabelledName(kVirtualLabel, comNumber);
    }
    return name;
}

// The real device node of a COM number (whether it exists or not).
std::optional<std::string> RealDevicePath(std::uint32_t comNumber)
{
    for (const DeviceFamily& family : kDeviceFamilies) {
        if (comNumber < family.firstCom) {
            continue;
        }
        const std::uint32_t index = comNumber - family.firstCom;
        if (family.slots == 0 || index < family.slots) {
            return std::string(family.prefix) + std::to_string(index);
        }
    }
    return std::nullopt;
}

std::string TemporaryPath(const std::string& target)
{
    return target + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(temporaryCounter++);
}

// Replaces the file's content in one step: a temporary file renamed over it.
bool WriteFileAtomically(const std::string& path, const std::string& content)
{
    const std::string temporary = TemporaryPath(path);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    const int writeError = errno;
    if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = written ? errno : writeError;
        ::unlink(temporary.c_str());
        errno = error;
        return false;
    }
    return true;
}

// Points the link at the target in one step: a temporary link renamed over it.
bool LinkAtomically(const std::string& path, const std::string& target)
{
    const std::string temporary = TemporaryPath(path);
    if (::symlink(target.c_str(), temporary.c_str()) != 0) {
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        return false;
    }
    return true;
}

// Creates the map directory when missing; false with errno when it cannot
// be used.
bool PrepareDirectory(const std::string& directory)
{
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    if (!IsOwnDirectory(directory)) {
        errno = EPERM;
        return false;
    }
    return true;
}

std::string CanonicalPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

}  // namespace

std::string PortMapDirectory()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0') {
        return std::string(runtime) + "/" + std::string(kMapFolder);
    }
    return "/tmp/" + std::string(kMapFolder) + "-" + std::to_string(::getuid());
}

std::string PortMapDirectoryProblem() { return DirectoryProblem(PortMapDirectory()); }

std::vector<PortMapEntry> ReadPortMap()
{
    std::vector<PortMapEntry> entries;
    const std::string directory = PortMapDirectory();
    if (!IsOwnDirectory(directory)) {
        return entries;
    }
    DIR* folder = ::opendir(directory.c_str());
    if (folder == nullptr) {
        return entries;
    }
    while (const dirent* item = ::readdir(folder)) {
        const std::optional<std::uint32_t> comNumber = EntryNameNumber(item->d_name);
        if (!comNumber || !EntryCounts(directory, *comNumber)) {
            continue;
        }
        entries.push_back({*comNumber, DisplayName(directory, *comNumber), EntryPath(directory, *comNumber)});
    }
    ::closedir(folder);
    std::sort(entries.begin(), entries.end(),
              [](const PortMapEntry& a, const PortMapEntry& b) { return a.comNumber < b.comNumber; });
    return entries;
}

std::optional<PortMapEntry> RealDevicePort(const std::string& devicePath)
{
    for (const DeviceFamily& family : kDeviceFamilies) {
        const std::string_view path(devicePath);
        std::uint32_t index = 0;
        if (path.substr(0, family.prefix.size()) != family.prefix ||
            !ParseNumber(path.substr(family.prefix.size()), index)) {
            continue;
        }
        if ((family.slots != 0 && index >= family.slots) ||
            index > std::numeric_limits<std::uint32_t>::max() - family.firstCom) {
            return std::nullopt;
        }
        const std::uint32_t comNumber = family.firstCom + index;
        return PortMapEntry{comNumber, LabelledName(family.label, comNumber), devicePath};
    }
    return std::nullopt;
}

std::optional<std::string> ResolveComNumber(std::uint32_t comNumber)
{
    if (comNumber == 0) {
        return std::nullopt;
    }
    const std::string directory = PortMapDirectory();
    if (IsOwnDirectory(directory) && EntryCounts(directory, comNumber)) {
        return EntryPath(directory, comNumber);
    }
    const std::optional<std::string> real = RealDevicePath(comNumber);
    struct stat info {};
    if (real && ::stat(real->c_str(), &info) == 0 && S_ISCHR(info.st_mode)) {
        return real;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> MapEntryNumber(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> comNumber = EntryNameNumber(std::string_view(path).substr(slash + 1));
    const std::string folder = CanonicalPath(slash == 0 ? "/" : path.substr(0, slash));
    if (!comNumber || folder.empty() || folder != CanonicalPath(PortMapDirectory())) {
        return std::nullopt;
    }
    return comNumber;
}

bool RegisterPort(std::uint32_t comNumber, const std::string& devicePath, const std::string& displayName)
{
    if (comNumber == 0 || devicePath.empty()) {
        errno = EINVAL;
        return false;
    }
    const std::string directory = PortMapDirectory();
    if (!PrepareDirectory(directory)) {
        return false;
    }
    const std::string lockPath = LockPath(directory, comNumber);
    int error = 0;
    if (!AcquireLock(lockPath, error)) {
        errno = error;
        return false;
    }
    const std::string namePath = NamePath(directory, comNumber);
    if (displayName.empty()) {
        ::unlink(namePath.c_str());
    } else if (!WriteFileAtomically(namePath, displayName + "\n")) {
        error = errno;
        ReleaseLock(lockPath);
        errno = error;
        return false;
    }
    if (!LinkAtomically(EntryPath(directory, comNumber), devicePath)) {
        error = errno;
        ReleaseLock(lockPath);
        errno = error;
        return false;
    }
    return true;
}

void UnregisterPort(std::uint32_t comNumber)
{
    const std::string directory = PortMapDirectory();
    const std::string lockPath = LockPath(directory, comNumber);
    // Removed only under the lock: this process's own, or one left behind
    // by a process that ended without unregistering.
    int error = 0;
    if (!AcquireLock(lockPath, error)) {
        return;  // another process serves this number (or there is no map)
    }
    ::unlink(EntryPath(directory, comNumber).c_str());
    ::unlink(NamePath(directory, comNumber).c_str());
    ReleaseLock(lockPath);
}

std::uint32_t FirstFreeComNumber(std::uint32_t from)
{
    const std::string directory = PortMapDirectory();
    std::uint32_t comNumber = std::max<std::uint32_t>(from, 1);
    while (comNumber < std::numeric_limits<std::uint32_t>::max() &&
           (EntryCounts(directory, comNumber) || LockIsHeld(LockPath(directory, comNumber)))) {
        ++comNumber;
    }
    return comNumber;
}

}  // namespace corvane
