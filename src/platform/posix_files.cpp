// PosixFiles: the program's files on a POSIX file system.
//
// A save never leaves a half-written file behind: the data goes to a
// temporary file beside the target, is flushed to disk with the old file's
// mode and owner, and only then renamed over the old file. Until that
// rename the old file is untouched, so any failure before it just removes
// the temporary file and reports the error.
#include "platform/files.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/runtime_error.h"

namespace synclok {
namespace {

constexpr mode_t kNewFileMode = 0644;
constexpr std::size_t kReadChunk = 4096;

[[noreturn]] void raise(int number, const std::string& name, int err) { throw RuntimeError(number, osCause(name, err)); }

// Creating a file in a directory that is not there is a missing path, not a
// missing file.
int writeErrorNumber(int err) { return err == ENOENT ? kPathNotFound : fileErrorNumber(err); }

std::string directoryOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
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

std::string PosixFiles::read(const std::string& name, std::size_t limit) {
    int fd = ::open(path(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) raise(fileErrorNumber(errno), name, errno);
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
    const std::string target = path(name);
    std::string temp = target + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) raise(writeErrorNumber(errno), name, errno);

    auto fail = [&](int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        raise(writeErrorNumber(err), name, err);
    };

    if (int err = writeAll(fd, data); err != 0) fail(err);
    if (fsync(fd) != 0) fail(errno);

    struct stat old {};
    if (stat(target.c_str(), &old) == 0) {
        if (fchmod(fd, old.st_mode & 07777) != 0) fail(errno);
        // Root saving a user's file should not take it over; an ordinary
        // user cannot give a file away, and then it simply becomes theirs.
        if (fchown(fd, old.st_uid, old.st_gid) != 0) { /* not permitted: keep ours */ }
    } else if (fchmod(fd, kNewFileMode & ~currentUmask()) != 0) {
        fail(errno);
    }

    // close() can be the first to report a failed write on some file systems.
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) fail(errno);
    if (rename(temp.c_str(), target.c_str()) != 0) fail(errno);
    syncDirectory(directoryOf(target));
}

void PosixFiles::moveAside(const std::string& from, const std::string& to) {
    if (rename(path(from).c_str(), path(to).c_str()) != 0) raise(fileErrorNumber(errno), from, errno);
}

void PosixFiles::remove(const std::string& name) {
    if (unlink(path(name).c_str()) != 0 && errno != ENOENT) raise(fileErrorNumber(errno), name, errno);
}

}  // namespace synclok
