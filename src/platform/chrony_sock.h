// The sample feed to chronyd's SOCK reference clock.
//
// chronyd binds a datagram socket at the path of its `refclock SOCK PATH`
// line and takes each datagram of exactly the size of its own sample
// structure, with its magic number, as one measurement. The structure
// below is that sample byte for byte on this platform (native endian, the
// system's own timeval), so it must not gain, lose or reorder a field.
#pragma once

#include <cstdint>
#include <string>

#include <sys/time.h>

#include "platform/reference_sample.h"

namespace synclok {

inline constexpr int kChronySockMagic = 0x534f434b;  // "SOCK"

struct ChronySockSample {
    timeval tv;     // system time of the measurement
    double offset;  // true time minus system time, seconds
    int pulse;      // nonzero: a pulse that marks only the second; ours is a full time
    int leap;       // 0 none, 1 insert, 2 delete
    int pad;
    int magic;
};

ChronySockSample chronySockSampleOf(const ReferenceSample& sample);

class ChronySockSender {
public:
    // Opens an unbound datagram socket for samples to path; throws
    // RuntimeError when the path cannot be a socket address.
    explicit ChronySockSender(std::string path);
    ChronySockSender(const ChronySockSender&) = delete;
    ChronySockSender& operator=(const ChronySockSender&) = delete;
    ~ChronySockSender();

    // Sends one sample as one datagram, never blocking. Each send looks the
    // path up anew, so a chronyd that restarted between two marks still
    // gets the later ones. Throws RuntimeError with the cause, e.g.
    // "chronyd not listening on /run/chrony.synclok.sock: Connection refused".
    void send(const ReferenceSample& sample);
    // Whether chronyd is listening now: connects a socket of its own to the
    // path and lets it go. Throws RuntimeError with the cause, as send does,
    // so a run finds a daemon that is not there before it dials.
    void probe() const;

    const std::string& path() const { return path_; }

private:
    [[noreturn]] void fail(int err) const;

    std::string path_;
    int fd_ = -1;
};

}  // namespace synclok
