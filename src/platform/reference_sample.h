// One measurement handed to a time daemon through a reference-clock
// interface: at this system time, the true time was the system time plus
// the offset. Both daemons' interfaces number the leap warning the same way.
#pragma once

#include <cstdint>

namespace synclok {

enum class LeapWarning : int {
    none = 0,
    insertSecond = 1,  // the last minute of the day has 61 seconds
    deleteSecond = 2,  // the last minute of the day has 59 seconds
};

struct ReferenceSample {
    std::int64_t systemMicros = 0;  // CLOCK_REALTIME at the measurement
    double offsetSeconds = 0;       // true time minus system time
    LeapWarning leap = LeapWarning::none;
};

}  // namespace synclok
