// The computer clock with a log of its sets (--clock-log=FILE).
//
// Wraps either clock, the machine's or the virtual one, and after every
// set the clock took appends one line to the file:
//
//   NEW_US REAL_US BEFORE_US MONOTONIC_NS
//
// the time set and the system clock's time at the set (CLOCK_REALTIME),
// both in microseconds since the epoch; the computer clock's own time just
// before the set, so NEW_US - BEFORE_US is the correction it made; and
// CLOCK_MONOTONIC in nanoseconds at the set, which a benchmark compares
// with the moment the simulator wrote the on-time mark. The clocks are read
// before the set and the line is written after it, so the log never delays
// a set. A refused set writes nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/time_source.h"

namespace synclok {

class ClockSetLog : public UtcClock {
public:
    // Opens path for appending; throws RuntimeError with the path and the
    // reason when it cannot.
    ClockSetLog(UtcClock& clock, const std::string& path);
    ClockSetLog(const ClockSetLog&) = delete;
    ClockSetLog& operator=(const ClockSetLog&) = delete;
    ~ClockSetLog() override;

    std::int64_t nowMicros() const override { return clock_.nowMicros(); }
    int setMicros(std::int64_t utcMicros) override;

private:
    UtcClock& clock_;
    std::FILE* file_;
};

}  // namespace synclok
