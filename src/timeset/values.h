// The time signal as parsed, and the working values of a time set.
//
// Both are program-wide and keep their contents between time sets: a
// failure report shows whatever an earlier run left in a value this run
// has not reached yet.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace synclok {

struct TimeSignal {
    float mjd = 0;  // whole numbers only
    std::int16_t dayOfYear = 0;
    std::int16_t utcHour = 0;
    std::string minuteText;  // two characters
    std::string secondText;  // two characters
};

struct TimeSetValues {
    std::string localHourText;
    std::string timeText;  // hh:mm:ss
    std::int16_t year = 0;
    std::array<int, 12> monthLengths{};
    std::int16_t month = 0;
    std::int16_t dayOfMonth = 0;
    std::string dateText;  // mm-dd-yyyy
};

// The time set's own state: the signal and the working values, and what
// the run's time sets came to.
struct TimeSetState {
    TimeSignal signal;
    TimeSetValues values;
    bool clockSet = false;         // this run set the clock at least once
    bool measured = false;         // a query or a feed measured the clock
    double correctionSeconds = 0;  // of the last successful set
    std::string lateMarkNote;      // a single mark's late read, for the report; empty when it was not
};

}  // namespace synclok
