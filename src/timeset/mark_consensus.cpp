// Judging a run's marks together.
#include "timeset/mark_consensus.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>

namespace synclok {
namespace {

constexpr std::int64_t kSecond = 1'000'000;

// Halved separately so that two offsets near the limits cannot overflow.
std::int64_t medianOfSorted(const std::vector<std::int64_t>& v) {
    const std::size_t n = v.size();
    if (n == 0) return 0;
    if (n % 2) return v[n / 2];
    return v[n / 2 - 1] / 2 + v[n / 2] / 2 + (v[n / 2 - 1] % 2 + v[n / 2] % 2) / 2;
}

std::int64_t median(std::vector<std::int64_t> v) {
    std::sort(v.begin(), v.end());
    return medianOfSorted(v);
}

std::vector<std::int64_t> offsetsOf(std::span<const MarkSample> marks, const std::vector<std::size_t>& pool) {
    std::vector<std::int64_t> v;
    v.reserve(pool.size());
    for (std::size_t i : pool) v.push_back(marks[i].offsetMicros());
    return v;
}

// The largest set of pool's marks whose offsets lie within tolerance of
// each other, as indices into pool in mark order. Of two as large, the
// tighter; of two as tight, the earlier.
std::vector<std::size_t> largestGroup(const std::vector<std::int64_t>& offsets, std::int64_t tolerance) {
    std::vector<std::size_t> order(offsets.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return offsets[a] < offsets[b]; });
    std::size_t bestFirst = 0, bestSize = 0, bestEarliest = 0;
    std::int64_t bestSpread = 0;
    for (std::size_t first = 0, last = 0; last < order.size(); ++last) {
        while (offsets[order[last]] - offsets[order[first]] > tolerance) ++first;
        const std::size_t size = last - first + 1;
        const std::int64_t spread = offsets[order[last]] - offsets[order[first]];
        const std::size_t earliest = *std::min_element(order.begin() + static_cast<std::ptrdiff_t>(first),
                                                       order.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        if (size > bestSize || (size == bestSize && spread < bestSpread) ||
            (size == bestSize && spread == bestSpread && earliest < bestEarliest)) {
            bestFirst = first;
            bestSize = size;
            bestSpread = spread;
            bestEarliest = earliest;
        }
    }
    std::vector<std::size_t> group(order.begin() + static_cast<std::ptrdiff_t>(bestFirst),
                                   order.begin() + static_cast<std::ptrdiff_t>(bestFirst + bestSize));
    std::sort(group.begin(), group.end());
    return group;
}

Consensus judgePool(std::span<const MarkSample> marks, const std::vector<std::size_t>& pool, int needed) {
    Consensus c;
    const std::vector<std::int64_t> offsets = offsetsOf(marks, pool);
    c.toleranceMicros = agreementTolerance(offsets);
    std::vector<std::int64_t> agreeing;
    for (std::size_t g : largestGroup(offsets, c.toleranceMicros)) {
        c.members.push_back(pool[g]);
        agreeing.push_back(offsets[g]);
    }
    std::sort(agreeing.begin(), agreeing.end());
    c.summary.count = static_cast<int>(agreeing.size());
    c.summary.medianMicros = medianOfSorted(agreeing);
    c.summary.spreadMicros = agreeing.empty() ? 0 : agreeing.back() - agreeing.front();
    c.summary.judged = static_cast<int>(pool.size());
    c.outcome = c.summary.count >= needed ? Consensus::Outcome::Agreed : Consensus::Outcome::Disagree;
    return c;
}

// The first midnight of a month at or before t, when t is in that month's
// first day.
std::optional<std::int64_t> monthStartOn(std::int64_t t) {
    using namespace std::chrono;
    const sys_days day = floor<days>(sys_time<microseconds>{microseconds{t}});
    if (year_month_day{day}.day() != std::chrono::day{1}) return std::nullopt;
    return duration_cast<microseconds>(day.time_since_epoch()).count();
}

// Where a leap second split the pool: the position of the first mark
// after it, pool.size() when it came after the last. The line of an
// announced 23:59:60; else the first mark after a month's end when the
// mark before announced a leap second, or, on a service that cannot, when
// the marks after stand a whole second (within tolerance) from those
// before.
std::optional<std::size_t> leapSplit(std::span<const MarkSample> marks, const std::vector<std::size_t>& pool,
                                     const MarkRules& rules, std::int64_t tolerance) {
    if (rules.leapSecondBefore) {
        std::size_t p = 0;
        while (p < pool.size() && pool[p] < *rules.leapSecondBefore) ++p;
        if (p > 0) return p;
    }
    for (std::size_t p = 1; p < pool.size(); ++p) {
        const std::optional<std::int64_t> start = monthStartOn(marks[pool[p]].trueMicros);
        if (!start || marks[pool[p - 1]].trueMicros >= *start) continue;
        if (marks[pool[p - 1]].leapWarning != 0) return p;
        if (rules.leapsAnnounced) return std::nullopt;
        const std::vector<std::size_t> before(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(p));
        const std::vector<std::size_t> after(pool.begin() + static_cast<std::ptrdiff_t>(p), pool.end());
        const std::int64_t jump = median(offsetsOf(marks, after)) - median(offsetsOf(marks, before));
        if (std::llabs(std::llabs(jump) - kSecond) <= tolerance) return p;
        return std::nullopt;
    }
    return std::nullopt;
}

// Whether any two of the pool's marks are a whole number of seconds out
// of step.
bool outOfStep(const std::vector<std::int64_t>& offsets, std::int64_t tolerance) {
    for (std::size_t i = 0; i < offsets.size(); ++i)
        for (std::size_t j = i + 1; j < offsets.size(); ++j)
            if (wholeSecondsApart(offsets[i], offsets[j], tolerance)) return true;
    return false;
}

// The UTC month of an instant in microseconds since the epoch.
std::chrono::year_month monthOf(std::int64_t t) {
    using namespace std::chrono;
    const year_month_day d{floor<days>(sys_time<microseconds>{microseconds{t}})};
    return d.year() / d.month();
}

}  // namespace

int marksNeeded(int asked) {
    if (asked <= 0) return 1;
    return std::max(asked / 2 + 1, std::min(asked, 3));
}

std::int64_t agreementTolerance(std::span<const std::int64_t> offsets) {
    if (offsets.empty()) return kLeastToleranceMicros;
    const std::int64_t centre = median({offsets.begin(), offsets.end()});
    std::vector<std::int64_t> deviations;
    deviations.reserve(offsets.size());
    for (std::int64_t o : offsets) deviations.push_back(std::llabs(o - centre));
    const std::int64_t mad = median(std::move(deviations));
    // Four times a deviation beyond the cap is no agreement anyway.
    const std::int64_t scaled = mad > kMostToleranceMicros ? kMostToleranceMicros : 4 * mad;
    return std::clamp(scaled, kLeastToleranceMicros, kMostToleranceMicros);
}

MarkKind pooledKind(std::span<const MarkSample> marks) {
    std::optional<MarkKind> first;
    for (const MarkSample& m : marks) {
        if (m.unbounded) continue;
        if (m.kind == MarkKind::Measured) return MarkKind::Measured;
        if (!first) first = m.kind;
    }
    return first.value_or(MarkKind::Published);
}

bool weighed(const MarkSample& m, MarkKind kind) { return !m.unbounded && m.kind == kind; }

Consensus judgeMarks(std::span<const MarkSample> marks, const MarkRules& rules) {
    if (marks.empty()) return {};
    const MarkKind kind = pooledKind(marks);
    std::vector<std::size_t> pool;
    for (std::size_t i = 0; i < marks.size(); ++i)
        if (weighed(marks[i], kind)) pool.push_back(i);
    const int needed = marksNeeded(rules.asked);
    Consensus c;
    c.needed = needed;
    if (pool.empty()) {
        c.outcome = Consensus::Outcome::ReadLate;
        return c;
    }
    c.toleranceMicros = agreementTolerance(offsetsOf(marks, pool));
    if (const std::optional<std::size_t> p = leapSplit(marks, pool, rules, c.toleranceMicros)) {
        // The marks before the leap second are never used for a result after it.
        pool.erase(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(*p));
        if (static_cast<int>(pool.size()) < needed) {
            c.outcome = Consensus::Outcome::TooFewAfterLeap;
            c.summary.count = c.summary.judged = static_cast<int>(pool.size());
            return c;
        }
    }
    const std::vector<std::int64_t> offsets = offsetsOf(marks, pool);
    if (outOfStep(offsets, agreementTolerance(offsets))) {
        c.outcome = Consensus::Outcome::OutOfStep;
        c.summary.judged = static_cast<int>(pool.size());
        return c;
    }
    Consensus judged = judgePool(marks, pool, needed);
    judged.needed = needed;
    return judged;
}

bool wholeSecondsApart(std::int64_t a, std::int64_t b, std::int64_t tolerance) {
    const std::int64_t d = a > b ? a - b : b - a;
    const std::int64_t seconds = (d + kSecond / 2) / kSecond;
    return seconds > 0 && std::llabs(d - seconds * kSecond) <= tolerance;
}

bool linesOutOfStep(std::span<const LineSeen> lines) {
    constexpr std::int64_t kReadTolerance = 200'000;
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (std::size_t j = i + 1; j < lines.size(); ++j) {
            if (monthOf(lines[i].namedMicros) != monthOf(lines[j].namedMicros)) continue;
            if (wholeSecondsApart(lines[i].namedMicros - lines[i].readMicros,
                                  lines[j].namedMicros - lines[j].readMicros, kReadTolerance))
                return true;
        }
    return false;
}

bool leapSecondMayFallBefore(std::int64_t at, const MarkSample& last, bool leapsAnnounced) {
    // The second the mark stands for, not when its sample was made: a mark
    // read late, after the month's end, still names the old month, and the
    // time counted on from it does not hold a leap second that came between.
    if (monthOf(at) == monthOf(last.namedMicros)) return false;
    return last.leapWarning != 0 || !leapsAnnounced;
}

std::string noResultText(const Consensus& judged) {
    switch (judged.outcome) {
        case Consensus::Outcome::ReadLate: return std::string(kMarksReadLate);
        case Consensus::Outcome::OutOfStep: return std::string(kMarksOutOfStep);
        case Consensus::Outcome::LinesOutOfStep: return std::string(kLinesOutOfStep);
        case Consensus::Outcome::TooFewAfterLeap: return tooFewAfterLeapText(judged.summary.count, judged.needed);
        case Consensus::Outcome::LeapBeforeTheSet: return std::string(kLeapSecondDuringCall);
        case Consensus::Outcome::LeapMayBeBeforeTheSet: return std::string(kLeapSecondMayFall);
        case Consensus::Outcome::Disagree:
            // All that were weighed agree: the others were read too late to be.
            if (judged.summary.count >= judged.summary.judged)
                return tooFewOnTimeText(judged.summary.count, judged.needed);
            break;
        case Consensus::Outcome::Agreed:
        case Consensus::Outcome::NoMarks: break;
    }
    return disagreementText(judged.summary);
}

}  // namespace synclok
