// chronyd SOCK samples over a unix datagram socket.
#include "platform/chrony_sock.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/socket.h>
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
    if (path_.empty() || path_.size() >= sizeof(sockaddr_un{}.sun_path)) fail(ENAMETOOLONG);
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) fail(errno);
}

ChronySockSender::~ChronySockSender() {
    if (fd_ >= 0) ::close(fd_);
}

void ChronySockSender::send(const ReferenceSample& sample) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path_.data(), path_.size());
    const ChronySockSample s = chronySockSampleOf(sample);
    // Never block the call on a daemon that stopped reading: a full queue
    // is an error like any other.
    ssize_t n;
    do {
        n = ::sendto(fd_, &s, sizeof s, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&addr),
                     sizeof addr);
    } while (n < 0 && errno == EINTR);
    if (n < 0) fail(errno);
    if (n != static_cast<ssize_t>(sizeof s)) fail(EMSGSIZE);
}

void ChronySockSender::probe() const {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path_.data(), path_.size());
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail(errno);
    const int connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const int err = errno;
    ::close(fd);
    if (connected != 0) fail(err);
}

void ChronySockSender::fail(int err) const {
    // A full queue means chronyd is there but has stopped taking samples.
    const bool full = err == EAGAIN || err == ENOBUFS;
    throw RuntimeError(deviceErrorNumber(err), std::string(full ? "chronyd not reading samples at " : "chronyd not listening on ") +
                                                   path_ + ": " + std::strerror(err));
}

}  // namespace synclok
