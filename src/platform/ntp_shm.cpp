// NTP SHM samples into a segment the time daemon created.
#include "platform/ntp_shm.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sys/ipc.h>
#include <sys/shm.h>

#include "platform/runtime_error.h"

namespace synclok {
namespace {

constexpr std::int64_t kNanos = 1'000'000'000;

struct Split {
    time_t sec;
    int usec;
    unsigned nsec;
};

// Floor division, so the sub-second parts are never negative.
Split split(std::int64_t nanos) {
    std::int64_t sec = nanos / kNanos;
    std::int64_t ns = nanos % kNanos;
    if (ns < 0) {
        ns += kNanos;
        --sec;
    }
    return {static_cast<time_t>(sec), static_cast<int>(ns / 1000), static_cast<unsigned>(ns)};
}

std::string unitName(int unit, key_t key) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "unit %d (key 0x%08x)", unit, static_cast<unsigned>(key));
    return buf;
}

}  // namespace

NtpShmStamps ntpShmStampsOf(const ReferenceSample& sample) {
    const std::int64_t receive = sample.systemMicros * 1000;
    // The offset keeps its nanoseconds: only the receive time is whole
    // microseconds.
    const std::int64_t clock = receive + std::llround(sample.offsetSeconds * 1e9);
    const Split c = split(clock);
    const Split r = split(receive);
    return {c.sec, c.usec, c.nsec, r.sec, r.usec, r.nsec, static_cast<int>(sample.leap)};
}

NtpShmWriter::NtpShmWriter(int unit) : NtpShmWriter(unit, kNtpShmKeyBase + unit) {}

NtpShmWriter::NtpShmWriter(int unit, key_t key) : unit_(unit) {
    // No IPC_CREAT: attach to the daemon's segment or fail.
    const int id = ::shmget(key, sizeof(NtpShmTime), 0);
    if (id < 0) {
        const int err = errno;
        if (err == ENOENT) {
            throw RuntimeError(kDeviceUnavailable, "no SHM segment for " + unitName(unit, key) +
                                                       ": is chronyd running with refclock SHM " +
                                                       std::to_string(unit) + "?");
        }
        if (err == EINVAL) {
            throw RuntimeError(kDeviceUnavailable, "the SHM segment for " + unitName(unit, key) +
                                                       " is smaller than an NTP sample: " + std::strerror(err));
        }
        throw RuntimeError(deviceErrorNumber(err),
                           "cannot use the SHM segment for " + unitName(unit, key) + ": " + std::strerror(err));
    }
    // A segment nobody has attached is one no daemon reads: a leftover of
    // a daemon that stopped, or of one that was configured otherwise.
    shmid_ds ds{};
    if (::shmctl(id, IPC_STAT, &ds) == 0 && ds.shm_nattch == 0) {
        throw RuntimeError(kDeviceUnavailable, "no daemon has attached the SHM segment for " + unitName(unit, key) +
                                                   ": is chronyd running with refclock SHM " + std::to_string(unit) +
                                                   "?");
    }
    void* p = ::shmat(id, nullptr, 0);
    if (p == reinterpret_cast<void*>(-1)) {
        const int err = errno;
        throw RuntimeError(deviceErrorNumber(err),
                           "cannot attach the SHM segment for " + unitName(unit, key) + ": " + std::strerror(err));
    }
    seg_ = static_cast<volatile NtpShmTime*>(p);
    id_ = id;
    name_ = unitName(unit, key);
}

NtpShmWriter::~NtpShmWriter() {
    if (seg_) ::shmdt(const_cast<NtpShmTime*>(seg_));
}

void NtpShmWriter::checkReader() const {
    // Our own attachment is one; the daemon's is another. A removed segment
    // stays mapped for us until we let go, with nobody left to read it.
    shmid_ds ds{};
    if (::shmctl(id_, IPC_STAT, &ds) != 0 || (ds.shm_perm.mode & SHM_DEST) != 0)
        throw RuntimeError(kDeviceUnavailable, "the SHM segment for " + name_ + " was removed");
    if (ds.shm_nattch < 2) throw RuntimeError(kDeviceUnavailable, "the daemon left the SHM segment for " + name_);
}

void NtpShmWriter::write(const ReferenceSample& sample) {
    checkReader();
    const NtpShmStamps s = ntpShmStampsOf(sample);
    volatile NtpShmTime& t = *seg_;
    t.mode = 1;
    t.valid = 0;
    t.count = t.count + 1;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    t.clockTimeStampSec = s.clockSec;
    t.clockTimeStampUSec = s.clockUSec;
    t.clockTimeStampNSec = s.clockNSec;
    t.receiveTimeStampSec = s.receiveSec;
    t.receiveTimeStampUSec = s.receiveUSec;
    t.receiveTimeStampNSec = s.receiveNSec;
    t.leap = s.leap;
    t.precision = kNtpShmPrecision;
    t.nsamples = 0;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    t.count = t.count + 1;
    t.valid = 1;
}

}  // namespace synclok
