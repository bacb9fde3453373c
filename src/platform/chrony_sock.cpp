// chronyd SOCK samples over a unix datagram socket.
#include "platform/chrony_sock.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/runtime_error.h"
#include "platform/time_source.h"

namespace synclok {

ChronySockSample chronySockSampleOf(const ReferenceSample& sample) {
    ChronySockSample s;
    std::memset(&s, 0, sizeof s);  // the padding goes on the wire too
    // A time before the epoch still has 0 <= usec < 1e6.
    const timespec system = timespecOfMicros(sample.systemMicros);
    s.tv.tv_sec = system.tv_sec;
    s.tv.tv_usec = static_cast<suseconds_t>(system.tv_nsec / 1000);
    s.offset = sample.offsetSeconds;
    s.pulse = 0;
    s.leap = static_cast<int>(sample.leap);
    s.magic = kChronySockMagic;
    return s;
}

ChronySockSender::ChronySockSender(std::string path) : path_(std::move(path)) {
    if (path_.empty() || path_.size() >= sizeof(sockaddr_un{}.sun_path)) notListening(ENAMETOOLONG);
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) notListening(errno);
    // Connected now, before any call is placed: a socket nobody is bound
    // to is refused here rather than after a toll call.
    if (const int err = connectToPath(); err != 0) notListening(err);
}

ChronySockSender::~ChronySockSender() {
    if (fd_ >= 0) ::close(fd_);
}

int ChronySockSender::connectToPath() {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path_.data(), path_.size());
    int r;
    do r = ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    while (r < 0 && errno == EINTR);
    return r < 0 ? errno : 0;
}

int ChronySockSender::sendOnce(const ChronySockSample& s) {
    // Never block the call on a daemon that stopped reading: a full queue
    // is an error like any other.
    ssize_t n;
    do n = ::send(fd_, &s, sizeof s, MSG_DONTWAIT | MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0) return errno;
    return n == static_cast<ssize_t>(sizeof s) ? 0 : EMSGSIZE;
}

void ChronySockSender::send(const ReferenceSample& sample) {
    const ChronySockSample s = chronySockSampleOf(sample);
    int err = sendOnce(s);
    // The socket we connected to is gone: a chronyd that restarted bound a
    // new one at the same path, which the samples go on to.
    if ((err == ECONNREFUSED || err == ENOTCONN || err == ECONNRESET) && connectToPath() == 0) err = sendOnce(s);
    if (err != 0) throw RuntimeError(deviceErrorNumber(err), "chronyd stopped reading at " + path_);
}

void ChronySockSender::notListening(int err) const {
    std::string reason = std::strerror(err);
    // What the path is, when that says more than the connect's errno.
    struct stat st {};
    if ((err == ECONNREFUSED || err == EPROTOTYPE) && ::stat(path_.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) reason = "not a socket";
        else if (err == EPROTOTYPE) reason = "not a datagram socket";
    }
    throw RuntimeError(deviceErrorNumber(err), "chronyd not listening on " + path_ + ": " + reason);
}

}  // namespace synclok
