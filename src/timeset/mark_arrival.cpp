// The mark's arrival from the bounds its burst gives.
#include "timeset/mark_arrival.h"

#include <algorithm>
#include <limits>

namespace synclok {

MarkArrival markArrival(std::span<const BurstByte> burst, std::size_t mark, std::int64_t charMicros) {
    const auto distance = [&](std::size_t i) {
        return (static_cast<std::int64_t>(i) - static_cast<std::int64_t>(mark)) * charMicros;
    };
    constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
    std::int64_t upper = std::numeric_limits<std::int64_t>::max();
    std::int64_t before = kNone;  // from the mark and the bytes before it: a bound whatever the spacing
    std::int64_t after = kNone;   // from the bytes after it, taken as exactly back to back
    for (std::size_t i = mark; i < burst.size(); ++i) upper = std::min(upper, burst[i].readMicros - distance(i));
    for (std::size_t i = 0; i <= mark && i < burst.size(); ++i)
        if (burst[i].quietMicros != 0) before = std::max(before, burst[i].quietMicros - distance(i));
    // A bound from after the mark above the one from its reads means the
    // bytes up to it came further apart than back to back (something held
    // them, or the service paused): from there on they say nothing from
    // below, but the bytes before the pause still do.
    for (std::size_t i = mark + 1; i < burst.size(); ++i) {
        if (burst[i].quietMicros == 0) continue;
        const std::int64_t bound = burst[i].quietMicros - distance(i);
        if (bound > upper) break;
        after = std::max(after, bound);
    }
    const std::int64_t lower = std::max(before, after);
    MarkArrival a;
    a.arrivalMicros = upper;
    a.late = burst[mark].readMicros - upper > kLateMicros;
    a.earliestMicros = lower == kNone ? 0 : lower;
    a.unbounded = lower == kNone || upper - lower > charMicros + kLateMicros;
    return a;
}

}  // namespace synclok
