// The host's clocks as a byte stamp and as the program's interval clock:
// one place reads CLOCK_MONOTONIC for both, so they cannot drift apart.
#include "platform/monotonic_clock.h"

#include <ctime>

#include "platform/byte_time.h"
#include "platform/time_source.h"

namespace synclok {

std::int64_t HostMonotonicClock::nowMicros() const { return readClockMicros(CLOCK_MONOTONIC); }

ByteTime hostByteTime() {
    // Monotonic first: it is the reading the program subtracts from, so it
    // is the one kept closest to the read that returned the byte.
    const std::int64_t monotonic = readClockMicros(CLOCK_MONOTONIC);
    return ByteTime{readClockMicros(CLOCK_REALTIME), monotonic};
}

}  // namespace synclok
