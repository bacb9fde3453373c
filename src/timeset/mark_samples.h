// Several marks of one call: each gives the computer clock's offset from
// the service's true time, and the call uses the median of those that
// agree (timeset/mark_consensus.h).
//
// One mark is at the mercy of one late byte; the median of ten is not, and
// the spread (largest minus smallest offset) says how steady the line was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/time_code.h"
#include "timeset/values.h"

namespace synclok {

// How a mark's moment is known, which decides whose company it keeps.
// One mark: when it was, by the service and by the computer clock.
struct MarkSample {
    std::int64_t trueMicros = 0;      // true UTC at the mark
    std::int64_t computerMicros = 0;  // the computer clock's UTC at the mark
    std::int64_t namedMicros = 0;     // the UTC second the mark stands for
    // The leap second the service announced with it: 0 none, 1 one added,
    // 2 one taken away (as a feed hands it on).
    int leapWarning = 0;
    MarkKind kind = MarkKind::Published;
    // The mark's read came more than a millisecond after the bound its
    // burst gives, and was put back to it.
    bool late = false;
    // Nothing in its burst bounds how late its read was, so its arrival is
    // uncertain by more than a millisecond: it is not weighed with the
    // others.
    bool unbounded = false;
    std::int64_t offsetMicros() const { return trueMicros - computerMicros; }
};

struct SampleSummary {
    int count = 0;
    std::int64_t medianMicros = 0;  // true minus computer; the mean of the middle two for an even count
    std::int64_t spreadMicros = 0;  // largest minus smallest offset
    int judged = 0;                 // marks weighed, count of them agreeing; 0 when none was rejected
    int rejected() const { return judged > count ? judged - count : 0; }
};

// The UTC instant a parsed time line names, in microseconds since the epoch.
std::int64_t namedUtcMicros(const TimeSignal& signal);

// Why a run's marks gave no result: "marks disagree (4 of 9 agree)",
// "marks read late".
std::string disagreementText(const SampleSummary& largestGroup);
inline constexpr std::string_view kMarksReadLate = "marks read late";
// Every mark weighed agrees, but too few were read on time to be weighed:
// "too few marks read on time (2 of 3 needed)".
std::string tooFewOnTimeText(int onTime, int needed);
// Marks a whole number of seconds apart: they were not sent with the lines
// they were read with, or the lines named the wrong seconds.
inline constexpr std::string_view kMarksOutOfStep = "marks out of step with the seconds they name";
// Time lines of the call, marked or not, whose seconds do not follow their
// arrivals.
inline constexpr std::string_view kLinesOutOfStep = "time lines out of step with the seconds they name";
// A leap second in the run and too few marks after it: "too few marks
// after the leap second (2 of 6 needed)".
std::string tooFewAfterLeapText(int after, int needed);
// The set would come after a leap second that the marks all came before;
// or after a month's end the marks came before, on a service that cannot
// announce a leap second there, so that one may have come between.
inline constexpr std::string_view kLeapSecondDuringCall = "leap second during the call";
inline constexpr std::string_view kLeapSecondMayFall = "a leap second may fall between the marks and the set";

// Why a step larger than --max-step is refused: "correction +3600.0012 s
// exceeds --max-step=1000".
std::string maxStepRefusal(double correctionSeconds, double maxStepSeconds);

}  // namespace synclok
