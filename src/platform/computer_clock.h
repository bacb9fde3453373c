// The computer's clock as the program shows and sets it.
//
// One adapter over a UTC source (the system clock or a virtual one) at the
// fixed offset of the chosen time standard. Setting "11:30:45" in Eastern
// Daylight therefore sets 15:30:45 UTC and leaves the system's own time
// zone alone. A time set keeps the shown date and a date set keeps the
// shown time of day, so that a time set never moves the date and a date
// set never moves the time; a time set may carry the microseconds past its
// second.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/time_source.h"

namespace synclok {

struct ClockDate {
    int year = 0;
    int month = 0;
    int day = 0;
    int weekday = 0;  // 0 Sunday .. 6 Saturday
};

// A set the clock did not take: EINVAL for values the call refuses, or the
// errno of the operating system's refusal; and its cause for the user, ""
// when there is none to add.
struct ClockRefusal {
    int err = 0;
    std::string cause;
};

class ComputerClock {
public:
    explicit ComputerClock(UtcClock& utc) : utc_(utc) {}

    // Hours from UTC of the time standard in force (e.g. -4).
    void setZoneHours(int hours) { zoneMicros_ = static_cast<std::int64_t>(hours) * 3600 * kMicros; }

    // Local time in microseconds since the epoch.
    std::int64_t localMicros() const { return utc_.nowMicros() + zoneMicros_; }
    // Days since the epoch of the local date.
    std::int64_t localDay() const;
    // Seconds since local midnight, fractional.
    double timeOfDay() const;
    ClockDate date() const;

    // Nothing when accepted; otherwise the refusal. microsPast: how far
    // past that second the time is at the set, so the clock reads the true
    // time rather than the whole second.
    std::optional<ClockRefusal> setTime(int hour, int minute, int second, std::int64_t microsPast = 0);
    std::optional<ClockRefusal> setDate(int year, int month, int day);
    // Moves the clock by micros, date and time together: the set of a
    // measured offset.
    std::optional<ClockRefusal> stepBy(std::int64_t micros) { return setLocalMicros(localMicros() + micros); }
    // Microseconds from UTC of the time standard in force.
    std::int64_t zoneMicros() const { return zoneMicros_; }
    // How far the last accepted set moved the clock: the time set minus the
    // clock's reading just before it, which is what a clock-set log records.
    // Readings taken around a set would add the time the set itself took
    // (a slow log, a slow disk) to the correction.
    std::int64_t lastStepMicros() const { return lastStepMicros_; }

    UtcClock& utc() { return utc_; }

private:
    std::optional<ClockRefusal> setLocalMicros(std::int64_t local);

    UtcClock& utc_;
    std::int64_t zoneMicros_ = -4LL * 3600 * kMicros;
    std::int64_t lastStepMicros_ = 0;
};

}  // namespace synclok
