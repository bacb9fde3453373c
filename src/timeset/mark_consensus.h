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
// Two marks judged together name seconds that lie as far apart as their
// arrivals, to the whole second: their offsets differ by a tolerance at
// most, or by anything but a whole number of seconds. Marks a whole
// number of seconds out of step were paired with the wrong line or named
// the wrong second, and no vote can say which of them did: the run is
// damage, nothing comes of it.
//
// A leap second inside a run moves every mark after it by a second against
// a clock that does not keep it, and the result is for the time after it:
// only the marks after it are judged, and they must be a majority of those
// asked for. The leap second is where the run read an announced 23:59:60,
// or a month's end that the marks before it announced (a second added or
// taken away); a service that cannot announce one leaves a jump of exactly
// one second at the end of a month's last minute.
//
// Everything here is a pure function of the marks, so it is tested from a
// table and any service's marks can be judged by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "timeset/mark_samples.h"

namespace synclok {

struct MarkRules {
    int asked = 1;                // marks the run asked for
    bool leapsAnnounced = false;  // the service announces a leap second and names it
    // The run read the announced leap second's own line (23:59:60) before
    // the mark of this index.
    std::optional<std::size_t> leapSecondBefore = std::nullopt;
};

struct Consensus {
    enum class Outcome {
        Agreed,     // summary holds the result
        Disagree,   // no group is a majority
        ReadLate,   // every mark was unbounded
        NoMarks,
        OutOfStep,  // marks a whole number of seconds apart: damage
        // The run's time lines, those no mark closed among them, name
        // seconds a whole number of seconds out of step with their
        // arrivals: lines out of order, each mark closing a lie.
        LinesOutOfStep,
        // A leap second in the run, and fewer marks after it than needed:
        // summary.count is how many came after it, needed how many must.
        TooFewAfterLeap,
        // Not the marks' judgement: the set would come after a leap second
        // that every mark came before (a countdown to a month's first minute),
        // or after a month's end where a leap second no line can announce
        // may have come.
        LeapBeforeTheSet,
        LeapMayBeBeforeTheSet,
    };
    Outcome outcome = Outcome::NoMarks;
    // Of the largest group (for Disagree too: "4 of 9 agree"); judged is
    // the number of marks weighed.
    SampleSummary summary;
    // The group's marks, as indices into the marks judged, in mark order.
    std::vector<std::size_t> members;
    std::int64_t toleranceMicros = 0;
    int needed = 0;  // marks that must agree for a result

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

// Whether two offsets are a whole number of seconds (one or more) apart,
// within tolerance.
bool wholeSecondsApart(std::int64_t a, std::int64_t b, std::int64_t tolerance);

// Whether a leap second may fall between the last mark and the instant
// `at` (true UTC), so that a set at `at` is not on the marks' side of it:
// `at` is in a later month, and the last mark announced a leap second or
// its service cannot announce one.
bool leapSecondMayFallBefore(std::int64_t at, const MarkSample& last, bool leapsAnnounced);

// A time line of the run as it came: the second it names and when its
// last byte was read (the monotonic clock).
struct LineSeen {
    std::int64_t namedMicros = 0;
    std::int64_t readMicros = 0;
};

// Whether two of the lines, in the same month of the seconds they name (a
// leap second at a month's end moves the names by one), name seconds a
// whole number of seconds out of step with their arrivals, to within
// 200 ms: a line read late by a stall of its reader moves by a fraction of
// a second, a line naming another second by whole ones.
bool linesOutOfStep(std::span<const LineSeen> lines);

// Judges a run's marks.
Consensus judgeMarks(std::span<const MarkSample> marks, const MarkRules& rules);

// Why judged gave no result, in the result's words (mark_samples.h).
std::string noResultText(const Consensus& judged);

}  // namespace synclok
