// PosixFiles: the program's files on a POSIX file system.
//
// A save never leaves a half-written file behind: the data goes to a
// temporary file beside the target, is flushed to disk with the old file's
// mode and owner, and only then renamed over the old file. Until that
// rename the old file is untouched, so any failure before it just removes
// the temporary file and reports the error.
//
// A save that is killed outright cannot remove its temporary file, so the
// next start does: every temporary carries a name only this program gives,
// and a save holds a lock on it until its rename, so a temporary that can
// be locked belongs to no running save and may go. A file without a name
// (O_TMPFILE, named by linkat at the end) was the other way; it needs file
// system support, and linkat cannot replace the old file, so the rename
// still goes through a name and the sweep would be needed all the same.
//
// A settings file that is a symbolic link stays one: the save goes to the
// file the link names, in that file's directory. Only regular files are
// read or replaced; a FIFO would hold the program before its first screen,
// and renaming over a device the link named would replace the device.
#include "platform/files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/runtime_error.h"

namespace synclok {
namespace {

constexpr mode_t kNewFileMode = 0644;
constexpr std::size_t kReadChunk = 4096;
// As many links as the kernel itself follows before it gives up.
constexpr int kMaxLinks = 40;
// mkostemp's random part.
constexpr std::string_view kRandomPart = "XXXXXX";

[[noreturn]] void raise(int number, const std::string& name, int err) { throw RuntimeError(number, osCause(name, err)); }

std::string_view kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

[[noreturn]] void raiseNotRegular(const std::string& name, mode_t mode) {
    throw RuntimeError(kPathFileAccess, name + ": " + std::string(kindOf(mode)) + ", not a regular file");
}

// Creating a file in a directory that is not there is a missing path, not a
// missing file.
int writeErrorNumber(int err) { return err == ENOENT ? kPathNotFound : fileErrorNumber(err); }

std::string directoryOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The directory as the user would look for it: "." means nothing to
// someone reading a report.
std::string absoluteDirectory(const std::string& dir) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(dir.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : dir;
}

// A creation, rename or removal refused by permission is the directory's
// doing: the file's own mode does not matter to any of them.
bool directoryRefused(int err) { return err == EACCES || err == EPERM || err == EROFS; }

std::string writeCause(const std::string& name, const std::string& dir, int err) {
    return directoryRefused(err) ? osCause(absoluteDirectory(dir), err) : osCause(name, err);
}

// The path a save of path replaces: the file at the end of its chain of
// symbolic links, which need not exist yet. Raises on a loop.
std::string resolveLinks(const std::string& name, std::string path) {
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char buf[PATH_MAX];
        ssize_t n = readlink(path.c_str(), buf, sizeof buf);
        if (n <= 0) return path;
        std::string link(buf, static_cast<std::size_t>(n));
        path = link.front() == '/' ? link : directoryOf(path) + "/" + link;
    }
    raise(fileErrorNumber(ELOOP), name, ELOOP);
}

bool isOwnTemporary(const std::string& entry, const std::string& prefix) {
    if (entry.size() != prefix.size() + kRandomPart.size() || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Creates the temporary file for target, locked for as long as fd stays
// open. A sweep that got in between the creation and the lock has removed
// the name; then a new one is made. A file system without locks still
// saves, only without that protection.
int createTemporary(const std::string& target, std::string& temp) {
    for (;;) {
        temp = target + std::string(kTemporaryMark) + std::string(kRandomPart);
        int fd = mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        flock(fd, LOCK_EX);
        struct stat st {};
        if (fstat(fd, &st) != 0 || st.st_nlink > 0) return fd;
        ::close(fd);
    }
}

mode_t currentUmask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

int writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// The rename is already done when this runs; a file system that cannot
// sync a directory still holds the new file, so a failure is not reported.
void syncDirectory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    ::close(fd);
}

}  // namespace

std::string PosixFiles::path(const std::string& name) const {
    if (!name.empty() && name.front() == '/') return name;
    return dir_ + "/" + name;
}

bool PosixFiles::exists(const std::string& name) {
    struct stat st {};
    return lstat(path(name).c_str(), &st) == 0;
}

bool PosixFiles::isRegularFile(const std::string& name) {
    struct stat st {};
    return lstat(path(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string PosixFiles::read(const std::string& name, std::size_t limit) {
    // Looked at before it is opened: opening a serial device the name led
    // to would already raise its modem lines.
    struct stat st {};
    if (stat(path(name).c_str(), &st) != 0) raise(fileErrorNumber(errno), name, errno);
    if (!S_ISREG(st.st_mode)) raiseNotRegular(name, st.st_mode);
    // Without O_NONBLOCK a FIFO put there since would still hold the open.
    int fd = ::open(path(name).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) raise(fileErrorNumber(errno), name, errno);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        raiseNotRegular(name, st.st_mode);
    }
    std::string data;
    char chunk[kReadChunk];
    while (data.size() < limit) {
        ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, limit - data.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            raise(fileErrorNumber(err), name, err);
        }
        if (n == 0) break;
        data.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

void PosixFiles::writeAtomic(const std::string& name, std::string_view data) {
    const std::string target = resolveLinks(name, path(name));
    const std::string dir = directoryOf(target);
    struct stat old {};
    const bool hadOld = stat(target.c_str(), &old) == 0;
    if (hadOld && !S_ISREG(old.st_mode)) raiseNotRegular(name, old.st_mode);

    std::string temp;
    int fd = createTemporary(target, temp);
    if (fd < 0) {
        const int err = errno;
        throw RuntimeError(writeErrorNumber(err), writeCause(name, dir, err));
    }
    // The lock lives as long as one of these stays open: fd is closed
    // before the rename, to hear a late write error, and lockFd after it.
    int lockFd = -1;

    auto fail = [&](int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        if (lockFd >= 0) ::close(lockFd);
        throw RuntimeError(writeErrorNumber(err), writeCause(name, dir, err));
    };

    if (int err = writeAll(fd, data); err != 0) fail(err);
    if (fsync(fd) != 0) fail(errno);

    if (hadOld) {
        if (fchmod(fd, old.st_mode & 07777) != 0) fail(errno);
        // Root saving a user's file should not take it over; an ordinary
        // user cannot give a file away, and then it simply becomes theirs.
        if (fchown(fd, old.st_uid, old.st_gid) != 0) { /* not permitted: keep ours */ }
    } else if (fchmod(fd, kNewFileMode & ~currentUmask()) != 0) {
        fail(errno);
    }

    lockFd = dup(fd);
    if (lockFd < 0) fail(errno);
    // close() can be the first to report a failed write on some file systems.
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) fail(errno);
    if (rename(temp.c_str(), target.c_str()) != 0) fail(errno);
    ::close(lockFd);
    syncDirectory(dir);
}

// rename() names one errno for two paths; this says which path it meant.
void PosixFiles::moveAside(const std::string& from, const std::string& to) {
    if (rename(path(from).c_str(), path(to).c_str()) == 0) return;
    const int err = errno;
    if (err == EISDIR || err == ENOTEMPTY || err == EEXIST) raise(fileErrorNumber(err), to, err);
    if (directoryRefused(err))
        throw RuntimeError(fileErrorNumber(err), osCause(absoluteDirectory(directoryOf(path(from))), err));
    raise(fileErrorNumber(err), from, err);
}

void PosixFiles::remove(const std::string& name) {
    if (unlink(path(name).c_str()) != 0 && errno != ENOENT) raise(fileErrorNumber(errno), name, errno);
}

void PosixFiles::removeStaleTemporaries(const std::string& name) {
    std::string target;
    try {
        target = resolveLinks(name, path(name));
    } catch (const RuntimeError&) {
        return;  // a link loop: no save of it ever got as far as a temporary
    }
    const std::string dir = directoryOf(target);
    const std::string prefix = baseNameOf(target) + std::string(kTemporaryMark);
    // Tidying up is a courtesy: a directory that cannot be read or changed
    // keeps its leftovers, and the start goes on.
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    const int dfd = dirfd(d);
    while (dirent* entry = readdir(d)) {
        if (!isOwnTemporary(entry->d_name, prefix)) continue;
        int fd = openat(dfd, entry->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {}, named {};
        // Locked: a save is writing it. Otherwise the name must still be the
        // file that was locked before it goes.
        if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(dfd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == held.st_ino &&
            named.st_dev == held.st_dev)
            unlinkat(dfd, entry->d_name, 0);
        ::close(fd);
    }
    closedir(d);
}

}  // namespace synclok
