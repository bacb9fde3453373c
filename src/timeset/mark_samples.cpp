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

std::optional<SampleSummary> summarize(const std::vector<MarkSample>& samples) {
    if (samples.empty()) return std::nullopt;
    std::vector<std::int64_t> offsets;
    offsets.reserve(samples.size());
    for (const MarkSample& m : samples) offsets.push_back(m.offsetMicros());
    std::sort(offsets.begin(), offsets.end());
    const std::size_t n = offsets.size();
    SampleSummary s;
    s.count = static_cast<int>(n);
    // Halved separately so that two offsets near the limits cannot overflow.
    s.medianMicros = n % 2 ? offsets[n / 2]
                           : offsets[n / 2 - 1] / 2 + offsets[n / 2] / 2 + (offsets[n / 2 - 1] % 2 + offsets[n / 2] % 2) / 2;
    s.spreadMicros = offsets.back() - offsets.front();
    return s;
}

std::int64_t namedUtcMicros(const TimeSignal& signal) {
    const auto mjd = static_cast<std::int64_t>(signal.mjd);
    const std::int64_t seconds = (mjd - kMjdOfEpoch) * 86400 + std::int64_t{signal.utcHour} * 3600 +
                                 roundHalfEven(numericValue(signal.minuteText)) * 60 +
                                 roundHalfEven(numericValue(signal.secondText));
    return seconds * kMicrosPerSecond;
}

bool advancesWith(const MarkSample& previous, const MarkSample& next) {
    // Both steps are whole seconds give or take how long after its byte's
    // arrival each mark was taken, so each is counted in the nearest whole
    // seconds; a repeated or skipped second is still a whole second out.
    const auto wholeSeconds = [](std::int64_t step) {
        return std::llround(static_cast<double>(step) / kMicrosPerSecond);
    };
    const long long seconds = wholeSeconds(next.computerMicros - previous.computerMicros);
    return seconds >= 1 && wholeSeconds(next.trueMicros - previous.trueMicros) == seconds;
}

std::string maxStepRefusal(double correctionSeconds, double maxStepSeconds) {
    return "correction " + printed("%+.4f", correctionSeconds) + " s exceeds --max-step=" +
           printed("%g", maxStepSeconds);
}

}  // namespace synclok
