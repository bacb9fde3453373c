// The median of a call's marks and the texts that report it.
#include "timeset/mark_samples.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "timeset/numeric.h"

namespace synclok {
namespace {

// The Modified Julian Date of 1 January 1970.
constexpr std::int64_t kMjdOfEpoch = 40587;
constexpr std::int64_t kMicrosPerSecond = 1'000'000;

std::string printed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::int64_t namedUtcMicros(const TimeSignal& signal) {
    const auto mjd = static_cast<std::int64_t>(signal.mjd);
    const std::int64_t seconds = (mjd - kMjdOfEpoch) * 86400 + std::int64_t{signal.utcHour} * 3600 +
                                 roundHalfEven(numericValue(signal.minuteText)) * 60 +
                                 roundHalfEven(numericValue(signal.secondText));
    return seconds * kMicrosPerSecond;
}

std::string disagreementText(const SampleSummary& largestGroup) {
    return "marks disagree (" + std::to_string(largestGroup.count) + " of " +
           std::to_string(std::max(largestGroup.judged, largestGroup.count)) + " agree)";
}

std::string tooFewOnTimeText(int onTime, int needed) {
    return "too few marks read on time (" + std::to_string(onTime) + " of " + std::to_string(needed) + " needed)";
}

std::string tooFewAfterLeapText(int after, int needed) {
    return "too few marks after the leap second (" + std::to_string(after) + " of " + std::to_string(needed) +
           " needed)";
}

std::string maxStepRefusal(double correctionSeconds, double maxStepSeconds) {
    return "correction " + printed("%+.4f", correctionSeconds) + " s exceeds --max-step=" +
           printed("%g", maxStepSeconds);
}

}  // namespace synclok
