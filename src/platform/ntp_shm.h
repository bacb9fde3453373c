// The sample feed to the NTP shared-memory reference clock.
//
// chronyd (`refclock SHM UNIT`) and ntpd both create a System V segment
// under the key 0x4e545030 + UNIT ("NTP0", "NTP1", ...) and poll it for a
// sample. We only attach to the segment the daemon made: a segment we
// created would have nobody reading it, and its permissions would be ours,
// not the daemon's choice.
//
// The structure is the segment's layout byte for byte on this platform.
// Writing uses mode 1: count is bumped before and after the fields, and
// the daemon drops a sample whose count changed while it read it; valid is
// set last and cleared by the daemon once it took the sample.
#pragma once

#include <ctime>
#include <string>

#include <sys/types.h>

#include "platform/reference_sample.h"

namespace synclok {

inline constexpr key_t kNtpShmKeyBase = 0x4e545030;
// About a millisecond (2^-10 s): what a mark on a telephone line is worth.
inline constexpr int kNtpShmPrecision = -10;

struct NtpShmTime {
    int mode;
    volatile int count;
    time_t clockTimeStampSec;  // true time of the sample
    int clockTimeStampUSec;
    time_t receiveTimeStampSec;  // system time of the sample
    int receiveTimeStampUSec;
    int leap;  // 0 none, 1 insert, 2 delete, 3 not synchronised
    int precision;
    int nsamples;
    volatile int valid;
    unsigned clockTimeStampNSec;
    unsigned receiveTimeStampNSec;
    int dummy[8];
};

// The fields of one sample as they go into the segment (count and valid
// aside): clock = system time + offset, receive = system time.
struct NtpShmStamps {
    time_t clockSec;
    int clockUSec;
    unsigned clockNSec;
    time_t receiveSec;
    int receiveUSec;
    unsigned receiveNSec;
    int leap;
};
NtpShmStamps ntpShmStampsOf(const ReferenceSample& sample);

class NtpShmWriter {
public:
    // Attaches to the segment of unit (0 and up); throws RuntimeError when
    // there is none, no daemon has attached it, or it cannot be attached.
    explicit NtpShmWriter(int unit);
    // The same under a key of the caller's (tests use a private one).
    NtpShmWriter(int unit, key_t key);
    NtpShmWriter(const NtpShmWriter&) = delete;
    NtpShmWriter& operator=(const NtpShmWriter&) = delete;
    ~NtpShmWriter();

    // Writes one sample; throws RuntimeError when the segment was removed
    // or its daemon has left it since the last sample, so nothing is
    // written for nobody.
    void write(const ReferenceSample& sample);

    int unit() const { return unit_; }

private:
    void checkReader() const;

    int unit_;
    int id_ = -1;
    std::string name_;
    volatile NtpShmTime* seg_ = nullptr;
};

}  // namespace synclok
