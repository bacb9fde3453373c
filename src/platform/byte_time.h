// The moment a byte was taken from its device.
//
// A time code's on-time mark is a byte; the program can only set the clock
// to the mark's moment if it knows when that byte came in, not when the
// line it ends was finally parsed. So every port stamps each byte it takes
// from its device with two readings made together: the host's real-time
// clock (what a virtual computer clock runs at an offset from) and the
// monotonic clock the program times its waits on (MonotonicClock). The
// distance from a stamp to "now" on the monotonic clock is what the program
// adds to a time it learned from that byte.
#pragma once

#include <cstdint>

namespace synclok {

struct ByteTime {
    std::int64_t systemMicros = 0;     // the host's real-time clock, since the epoch
    std::int64_t monotonicMicros = 0;  // the platform's MonotonicClock
    // On the monotonic clock: the end of the last look at the device (a
    // read or a poll) that came back without this byte, so the byte came in
    // after it; 0 when the port saw no such look since its open. A read
    // stamp bounds a byte's arrival only from above; this bounds it from
    // below, and the gap between them is how late the read may have been.
    std::int64_t quietMonotonicMicros = 0;
    bool operator==(const ByteTime&) const = default;
};

// A real device's byte read now: CLOCK_REALTIME and CLOCK_MONOTONIC, read
// back to back.
ByteTime hostByteTime();

// A simulated device's byte at world time t: there the world time is both
// the host's real time and the monotonic clock.
constexpr ByteTime worldByteTime(std::int64_t worldMicros) { return ByteTime{worldMicros, worldMicros, 0}; }

}  // namespace synclok
