// The host's clocks as a byte stamp and as the program's interval clock:
// one place reads CLOCK_MONOTONIC for both, so they cannot drift apart.
#include "platform/monotonic_clock.h"

#include <ctime>

#include "platform/byte_time.h"

namespace synclok {
namespace {
std::int64_t readMicros(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * kMicros + ts.tv_nsec / 1000;
}
}  // namespace

std::int64_t HostMonotonicClock::nowMicros() const { return readMicros(CLOCK_MONOTONIC); }

ByteTime hostByteTime() {
    // Monotonic first: it is the reading the program subtracts from, so it
    // is the one kept closest to the read that returned the byte.
    const std::int64_t monotonic = readMicros(CLOCK_MONOTONIC);
    return ByteTime{readMicros(CLOCK_REALTIME), monotonic};
}

}  // namespace synclok
