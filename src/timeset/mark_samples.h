// Several marks of one call: each gives the computer clock's offset from
// the service's true time, and the call uses their median.
//
// One mark is at the mercy of one late byte; the median of ten is not, and
// the spread (largest minus smallest offset) says how steady the line was.
// The texts that report a measurement live here, next to the figures they
// print, so that a query, a feed and a set speak of them the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "timeset/values.h"

namespace synclok {

// One mark: when it was, by the service and by the computer clock.
struct MarkSample {
    std::int64_t trueMicros = 0;      // true UTC at the mark
    std::int64_t computerMicros = 0;  // the computer clock's UTC at the mark
    // The leap second the service announced with it: 0 none, 1 one added,
    // 2 one taken away (as a feed hands it on).
    int leapWarning = 0;
    // The mark's read came more than a millisecond after the bound its
    // burst gives, and was put back to it.
    bool late = false;
    // Nothing in its burst bounds how late its read was: it says little.
    bool unbounded = false;
    std::int64_t offsetMicros() const { return trueMicros - computerMicros; }
};

struct SampleSummary {
    int count = 0;
    std::int64_t medianMicros = 0;  // true minus computer; the mean of the middle two for an even count
    std::int64_t spreadMicros = 0;  // largest minus smallest offset
};

// Nothing for no samples.
std::optional<SampleSummary> summarize(const std::vector<MarkSample>& samples);

// The UTC instant a parsed time line names, in microseconds since the epoch.
std::int64_t namedUtcMicros(const TimeSignal& signal);

// Whether a mark belongs to the run of marks after previous: the service's
// time moved on by as many whole seconds as the computer clock did, and by
// at least one. A line that names any other second is not used.
bool advancesWith(const MarkSample& previous, const MarkSample& next);

// "1 mark", "10 marks".
std::string marksText(int count);
// "(median of 10 marks, spread 0.21 ms)".
std::string medianText(const SampleSummary& s);
// A query's one line: "offset +0.012345 s (median of 10 marks, spread
// 0.21 ms): the clock is 12.3 ms slow".
std::string queryText(const SampleSummary& s);
// A feed's one line: "fed 10 samples to chronyd at PATH, median offset
// +0.250123 s"; feedName says where to ("chronyd at PATH").
std::string feedText(const std::string& feedName, const SampleSummary& s);
// The refusal of a step larger than --max-step: "clock not set: correction
// +3600.0012 s exceeds --max-step=1000".
std::string maxStepRefusal(double correctionSeconds, double maxStepSeconds);

}  // namespace synclok
