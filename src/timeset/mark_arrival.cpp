// The mark's arrival from the bounds its burst gives.
#include "timeset/mark_arrival.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

namespace synclok {

MarkArrival markArrival(std::span<const BurstByte> burst, std::size_t mark, std::int64_t charMicros,
                        std::int64_t lineCharMicros) {
    if (lineCharMicros <= 0) lineCharMicros = charMicros;
    const auto distance = [&](std::size_t i) {
        return (static_cast<std::int64_t>(i) - static_cast<std::int64_t>(mark)) * charMicros;
    };
    constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
    std::int64_t upper = std::numeric_limits<std::int64_t>::max();
    std::size_t upperAt = mark;  // the byte whose read gives it
    std::int64_t before = kNone;  // from the mark and the bytes before it: a bound whatever the spacing
    std::int64_t after = kNone;   // from the bytes after it, taken as exactly back to back
    for (std::size_t i = mark; i < burst.size(); ++i)
        if (burst[i].readMicros - distance(i) < upper) {
            upper = burst[i].readMicros - distance(i);
            upperAt = i;
        }
    for (std::size_t i = 0; i <= mark && i < burst.size(); ++i)
        if (burst[i].quietMicros != 0) before = std::max(before, burst[i].quietMicros - distance(i));
    // A byte after the mark whose bound from below is above the bound from
    // some byte's read before it (i) shows a pause between the two: the
    // bytes after i say nothing from below, since the pause may lie
    // anywhere after i. The tightest such i for each byte (the last byte
    // before it whose read bound is below its own) is found on a stack of
    // the read bounds that no later byte undercuts; the bytes up to the
    // smallest of them still bound the mark.
    std::size_t cut = burst.size();
    std::vector<std::size_t> lows;  // indices, their read bounds rising
    const auto readBound = [&](std::size_t i) { return burst[i].readMicros - distance(i); };
    for (std::size_t j = mark; j < burst.size(); ++j) {
        if (j > mark && burst[j].quietMicros != 0) {
            const std::int64_t bound = burst[j].quietMicros - distance(j);
            const auto it = std::partition_point(lows.begin(), lows.end(),
                                                 [&](std::size_t i) { return readBound(i) < bound; });
            if (it != lows.begin()) cut = std::min(cut, *(it - 1));
        }
        while (!lows.empty() && readBound(lows.back()) >= readBound(j)) lows.pop_back();
        lows.push_back(j);
    }
    for (std::size_t i = mark + 1; i < burst.size() && i <= cut; ++i)
        if (burst[i].quietMicros != 0) after = std::max(after, burst[i].quietMicros - distance(i));
    const std::int64_t lower = std::max(before, after);
    MarkArrival a;
    a.arrivalMicros = upper;
    a.late = burst[mark].readMicros - upper > kLateMicros;
    a.earliestMicros = lower == kNone ? 0 : lower;
    // The character time of slack assumes the bounding read was prompt. It
    // was if the look before it came at most that far ahead, or if a read
    // taken apart from it gives the same bound within a millisecond, the
    // bytes spaced at the port's or at the line's character time (a FIFO's
    // or an adapter's hand-overs, a modem passing the bytes on as they come
    // over the line): two separate reads are not held back by the same
    // amount. Otherwise the read may be the end of a hold, or the first
    // read after one, and the bytes behind it may have come in late
    // themselves: a lone mark read after a long quiet, its CR read slowly,
    // looks just like a mark read late with its CR.
    const std::int64_t readAt = burst[upperAt].readMicros;
    const bool waited = burst[upperAt].quietMicros != 0 && readAt - burst[upperAt].quietMicros <= charMicros + kLateMicros;
    bool agreed = false;
    for (std::size_t i = mark; i < burst.size() && !agreed; ++i) {
        if (burst[i].readMicros == readAt) continue;
        const std::int64_t apart = static_cast<std::int64_t>(i) - static_cast<std::int64_t>(upperAt);
        for (const std::int64_t spacing : {charMicros, lineCharMicros})
            agreed = agreed || std::abs(burst[i].readMicros - readAt - apart * spacing) <= kLateMicros;
    }
    const std::int64_t slack = waited || agreed ? charMicros + kLateMicros : kLateMicros;
    a.unbounded = lower == kNone || upper - lower > slack;
    return a;
}

}  // namespace synclok
