// The clock the program times intervals on.
//
// The computer clock is what the program sets, so it cannot measure how
// long ago a byte arrived or how long is left to a deadline: it jumps at
// every set. A MonotonicClock never does. It is the clock the serial
// port's byte stamps (ByteTime::monotonicMicros) are read on, so the two
// can be subtracted: CLOCK_MONOTONIC for a real device, the world time on
// a simulated one (fake in tests, paced with --simulate).
#pragma once

#include <cstdint>

#include "platform/time_source.h"

namespace synclok {

class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    // Microseconds from an arbitrary origin; never goes back.
    virtual std::int64_t nowMicros() const = 0;
};

// CLOCK_MONOTONIC: the clock TtyPort stamps its bytes on.
class HostMonotonicClock : public MonotonicClock {
public:
    std::int64_t nowMicros() const override;
};

// The world time of a simulated platform: the clock its ports stamp on.
class WorldMonotonicClock : public MonotonicClock {
public:
    explicit WorldMonotonicClock(const WorldTime& world) : world_(world) {}
    std::int64_t nowMicros() const override { return world_.nowMicros(); }

private:
    const WorldTime& world_;
};

}  // namespace synclok
