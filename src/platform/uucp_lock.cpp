// The UUCP lock file beside the flock: made by link(), checked by kill(0).
#include "platform/uucp_lock.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/runtime_error.h"

namespace synclok {
namespace {

constexpr std::string_view kDevPrefix = "/dev/";
constexpr mode_t kLockMode = 0644;
// A lock removed as stale can be taken by another program between our
// removal and our link; after that many rounds the other one has it.
constexpr int kLinkAttempts = 3;

std::string resolved(const std::string& path) {
    char* full = ::realpath(path.c_str(), nullptr);
    if (!full) return {};
    std::string result(full);
    std::free(full);
    return result;
}

std::string readSmallFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// kill(pid, 0) delivers nothing: it only asks whether the process exists.
// EPERM is a live process of another user.
bool processAlive(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// Writes the whole of content to a new file; false with errno set.
bool writeNewFile(const std::string& path, const std::string& content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kLockMode);
    if (fd < 0) return false;
    // The umask must not narrow the mode the other programs read it by.
    bool ok = ::fchmod(fd, kLockMode) == 0 &&
              ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    const int err = errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(path.c_str());
        errno = err;
    }
    return ok;
}

}  // namespace

std::string uucpLockName(const std::string& resolvedDevicePath) {
    std::string name = resolvedDevicePath;
    if (name.rfind(kDevPrefix, 0) == 0) {
        name.erase(0, kDevPrefix.size());
    } else if (const std::size_t slash = name.rfind('/'); slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    for (char& c : name)
        if (c == '/') c = '_';
    return "LCK.." + name;
}

std::string uucpLockContent(long pid) {
    char text[32];
    std::snprintf(text, sizeof text, "%10ld\n", pid);
    return text;
}

long uucpLockPid(const std::string& content) {
    const char* start = content.c_str();
    while (*start == ' ') ++start;
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(start, &end, 10);
    if (end != start && errno == 0 && pid > 0 && (*end == '\n' || *end == '\0')) return pid;
    if (content.size() == sizeof(int)) {
        int binary = 0;
        std::memcpy(&binary, content.data(), sizeof binary);
        if (binary > 0) return binary;
    }
    return 0;
}

UucpLock::UucpLock(std::string directory, std::function<void(const std::string&)> notice)
    : directory_(std::move(directory)), notice_(std::move(notice)) {}

UucpLock::~UucpLock() { release(); }

void UucpLock::acquire(const std::string& devicePath) {
    release();
    const std::string device = resolved(devicePath);
    if (device.empty()) return;
    const std::string lockPath = directory_ + "/" + uucpLockName(device);
    for (int attempt = 0; attempt < kLinkAttempts; ++attempt) {
        if (tryLink(lockPath, devicePath) != Link::Exists) return;
        // This process's own PID counts as alive too: another port of ours
        // has the device.
        const long owner = uucpLockPid(readSmallFile(lockPath));
        if (processAlive(owner))
            throw RuntimeError(kDeviceUnavailable, devicePath + ": port in use by PID " + std::to_string(owner));
        // Left by a process that is gone (or unreadable garbage): remove it
        // and try again.
        ::unlink(lockPath.c_str());
    }
    throw RuntimeError(kDeviceUnavailable, devicePath + ": busy, its lock " + lockPath + " keeps being taken");
}

// Taken: the lock is ours now; NoDirectory: the directory cannot hold one
// (the notice given); Exists: another lock file stands in the way.
UucpLock::Link UucpLock::tryLink(const std::string& lockPath, const std::string& devicePath) {
    const std::string temporary = directory_ + "/LTMP." + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (!writeNewFile(temporary, uucpLockContent(::getpid()))) {
        const int err = errno;
        tellOnce("no lock file for " + devicePath + " in " + directory_ + " (" + std::strerror(err) +
                 "): other serial programs are kept out by flock alone");
        return Link::NoDirectory;
    }
    const bool linked = ::link(temporary.c_str(), lockPath.c_str()) == 0;
    const int err = errno;
    ::unlink(temporary.c_str());
    if (linked) {
        held_ = lockPath;
        return Link::Taken;
    }
    if (err == EEXIST) return Link::Exists;
    tellOnce("no lock file " + lockPath + " (" + std::strerror(err) +
             "): other serial programs are kept out by flock alone");
    return Link::NoDirectory;
}

void UucpLock::tellOnce(const std::string& text) {
    if (noticeGiven_) return;
    noticeGiven_ = true;
    if (notice_) notice_(text);
}

void UucpLock::release() {
    if (held_.empty()) return;
    // Only a lock that still names this process is removed: one a stale
    // check of another program replaced is theirs now.
    if (uucpLockPid(readSmallFile(held_)) == static_cast<long>(::getpid())) ::unlink(held_.c_str());
    held_.clear();
}

}  // namespace synclok
