// The UUCP lock file: how the serial programs of a system (gettys, dialers,
// terminal programs) agree on who has a port.
//
// A flock on the device keeps out programs that flock it too; the older
// convention is a file LCK..NAME in the lock directory, NAME the device's
// resolved path after /dev/ with every '/' made '_' (LCK..ttyS0,
// LCK..pts_7), holding the owner's PID right-justified in ten characters
// and a newline. It is made atomically: a temporary file of the whole
// content, link()ed to the lock's name, so no program ever reads a half
// written lock. A lock whose process is gone is left over from a crash and
// removed; one of a live process refuses the port. A lock directory that
// is missing or not writable cannot hold a lock for anybody: the port is
// then used under the flock alone, after one notice.
#pragma once

#include <functional>
#include <string>

namespace synclok {

// Where the system keeps the locks (ProtectSystem=strict makes it read only
// unless a unit names it in ReadWritePaths).
inline constexpr const char* kUucpLockDirectory = "/run/lock";

// The lock's file name for a device path: LCK.. and the resolved path
// after /dev/, '/' made '_'; a path outside /dev gives its last component.
std::string uucpLockName(const std::string& resolvedDevicePath);
// The lock file's content for a PID: ten characters, right-justified, and
// a newline.
std::string uucpLockContent(long pid);
// The PID a lock file holds: the ASCII form, or the four-byte binary one of
// old programs; 0 when it holds neither.
long uucpLockPid(const std::string& content);

class UucpLock {
public:
    // directory: where the lock files are; notice: told once, the first
    // time the directory cannot hold a lock.
    UucpLock(std::string directory, std::function<void(const std::string&)> notice);
    ~UucpLock();
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

    // Takes the lock for devicePath before it is opened. Raises 68 with
    // "PATH: port in use by PID N" when a live process holds it; a device
    // that cannot be resolved (not there) is left to the open to report.
    void acquire(const std::string& devicePath);
    // Removes the lock this process made, if any; never raises.
    void release();
    // The lock file held now, or empty.
    const std::string& heldPath() const { return held_; }

private:
    enum class Link { Taken, NoDirectory, Exists };
    Link tryLink(const std::string& lockPath, const std::string& devicePath);
    void tellOnce(const std::string& text);

    std::string directory_;
    std::function<void(const std::string&)> notice_;
    bool noticeGiven_ = false;
    std::string held_;
};

}  // namespace synclok
