// What a call's marks say together.
//
// No mark is trusted alone, the first no more than any other: a line read
// an hour off, or 0.6 s late after a stall, is one voice among the run's.
// Every mark gives its offset (true time minus the computer clock), and
// the result comes from the largest group of marks that agree with each
// other within a tolerance: max(5 ms, 4 x the marks' median absolute
// deviation), never more than 100 ms. The result is that group's median,
// the others are rejected, and a result needs a majority of the marks the
// run asked for: more than half of them, and at least 3 when 3 or more
// were asked for.
//
// Marks of different kinds are never pooled: once a mark advanced by the
// measured line delay is in, marks sent early for an assumed delay are set
// aside. A mark whose arrival is uncertain by more than a millisecond
// (unbounded) is not weighed at all.
//
// A leap second inside a run moves every mark after it by a second against
// a clock that does not keep it. A service that announces the second lets
// the run count it (mark_run.h shifts the marks before it); one that cannot
// leaves a jump of exactly one second at the end of a month's last minute,
// and then only the marks after the jump are judged, at least 3 of them.
//
// Everything here is a pure function of the marks, so it is tested from a
// table and any service's marks can be judged by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "timeset/mark_samples.h"

namespace synclok {

struct MarkRules {
    int asked = 1;                // marks the run asked for
    bool leapsAnnounced = false;  // the service announces a leap second and names it
};

struct Consensus {
    enum class Outcome {
        Agreed,     // summary holds the result
        Disagree,   // no group is a majority
        ReadLate,   // every mark was unbounded
        NoMarks,
    };
    Outcome outcome = Outcome::NoMarks;
    // Of the largest group (for Disagree too: "4 of 9 agree"); judged is
    // the number of marks weighed.
    SampleSummary summary;
    // The group's marks, as indices into the marks judged, in mark order.
    std::vector<std::size_t> members;
    std::int64_t toleranceMicros = 0;

    bool agreed() const { return outcome == Outcome::Agreed; }
};

// The largest tolerance two agreeing marks may differ by, and the least.
inline constexpr std::int64_t kLeastToleranceMicros = 5'000;
inline constexpr std::int64_t kMostToleranceMicros = 100'000;

// How many of asked marks must agree for a result.
int marksNeeded(int asked);

// The tolerance for these offsets: max(5 ms, 4 x their median absolute
// deviation), capped at 100 ms; the least for no offsets.
std::int64_t agreementTolerance(std::span<const std::int64_t> offsets);

// The kind of mark a run's result comes from: a measured one when any
// weighed mark is measured, else the kind of the first weighed mark.
MarkKind pooledKind(std::span<const MarkSample> marks);

// Whether a mark is weighed in a run whose result comes from kind.
bool weighed(const MarkSample& m, MarkKind kind);

// Judges a run's marks.
Consensus judgeMarks(std::span<const MarkSample> marks, const MarkRules& rules);

}  // namespace synclok
