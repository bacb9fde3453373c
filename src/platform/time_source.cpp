// The real time sources: CLOCK_REALTIME to read and set, CLOCK_MONOTONIC to
// pace simulated time.
#include "platform/time_source.h"

#include <cerrno>
#include <ctime>

namespace synclok {

std::int64_t readClockMicros(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * kMicros + ts.tv_nsec / 1000;
}

std::int64_t RealWorldTime::nowMicros() const { return readClockMicros(CLOCK_REALTIME); }

PacedWorldTime::PacedWorldTime(std::int64_t startMicros)
    : start_(startMicros), monoStart_(readClockMicros(CLOCK_MONOTONIC)) {}

std::int64_t PacedWorldTime::nowMicros() const { return start_ + (readClockMicros(CLOCK_MONOTONIC) - monoStart_); }

std::string clockRefusalCause(int err) {
    // clock_settime's only refusal a user can fix: the missing privilege.
    if (err == EPERM || err == EACCES) return "Setting the clock needs root or CAP_SYS_TIME";
    return {};
}

std::int64_t SystemClock::nowMicros() const { return readClockMicros(CLOCK_REALTIME); }

timespec timespecOfMicros(std::int64_t micros) {
    std::int64_t seconds = micros / kMicros;
    std::int64_t fraction = micros % kMicros;
    if (fraction < 0) {
        fraction += kMicros;
        --seconds;
    }
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>(fraction * 1000);
    return ts;
}

int SystemClock::setMicros(std::int64_t utcMicros) {
    const timespec ts = timespecOfMicros(utcMicros);
    if (clock_settime(CLOCK_REALTIME, &ts) != 0) return errno;
    return 0;
}

}  // namespace synclok
