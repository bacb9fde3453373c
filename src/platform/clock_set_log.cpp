// The clock-set log: the clocks read before a set, a line after it.
#include "platform/clock_set_log.h"

#include <cerrno>
#include <ctime>

#include "platform/runtime_error.h"

namespace synclok {
namespace {

std::int64_t readNs(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

ClockSetLog::ClockSetLog(UtcClock& clock, const std::string& path)
    : clock_(clock), file_(std::fopen(path.c_str(), "a")) {
    if (!file_) throw RuntimeError(fileErrorNumber(errno), osCause(path, errno));
}

ClockSetLog::~ClockSetLog() { std::fclose(file_); }

int ClockSetLog::setMicros(std::int64_t utcMicros) {
    // The monotonic clock first: it is what times the set from outside.
    const std::int64_t monotonicNs = readNs(CLOCK_MONOTONIC);
    const std::int64_t realNs = readNs(CLOCK_REALTIME);
    const std::int64_t before = clock_.nowMicros();
    if (const int err = clock_.setMicros(utcMicros); err != 0) return err;
    std::fprintf(file_, "%lld %lld %lld %lld\n", static_cast<long long>(utcMicros),
                 static_cast<long long>(realNs / 1000), static_cast<long long>(before),
                 static_cast<long long>(monotonicNs));
    // Each line reaches the file at once, whatever ends the run later.
    std::fflush(file_);
    return 0;
}

}  // namespace synclok
