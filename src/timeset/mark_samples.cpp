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

// Seconds with six decimals and a sign; a zero never reads "-0.000000".
std::string signedSeconds(std::int64_t micros) {
    const double s = static_cast<double>(micros) / kMicrosPerSecond;
    return printed("%+.6f", s == 0 ? 0.0 : s);
}

}  // namespace

std::int64_t namedUtcMicros(const TimeSignal& signal) {
    const auto mjd = static_cast<std::int64_t>(signal.mjd);
    const std::int64_t seconds = (mjd - kMjdOfEpoch) * 86400 + std::int64_t{signal.utcHour} * 3600 +
                                 roundHalfEven(numericValue(signal.minuteText)) * 60 +
                                 roundHalfEven(numericValue(signal.secondText));
    return seconds * kMicrosPerSecond;
}

std::string marksText(int count) { return std::to_string(count) + (count == 1 ? " mark" : " marks"); }

std::string medianText(const SampleSummary& s) {
    const std::string of = s.rejected() ? std::to_string(s.count) + " of " + marksText(s.judged) + ", " +
                                              std::to_string(s.rejected()) + " rejected"
                                        : marksText(s.count);
    return "(median of " + of + ", spread " + printed("%.2f", static_cast<double>(s.spreadMicros) / 1000) + " ms)";
}

std::string disagreementText(const SampleSummary& largestGroup) {
    return "marks disagree (" + std::to_string(largestGroup.count) + " of " +
           std::to_string(std::max(largestGroup.judged, largestGroup.count)) + " agree)";
}

std::string queryText(const SampleSummary& s) {
    // Positive: true time is ahead, so the computer clock is behind it.
    const double away = std::fabs(static_cast<double>(s.medianMicros)) / kMicrosPerSecond;
    const std::string amount = away < 1 ? printed("%.1f", away * 1000) + " ms" : printed("%.3f", away) + " s";
    return "offset " + signedSeconds(s.medianMicros) + " s " + medianText(s) + ": the clock is " + amount +
           (s.medianMicros < 0 ? " fast" : " slow");
}

std::string feedText(const std::string& feedName, int sent, int sentRejected, const SampleSummary& s) {
    std::string text = "fed " + std::to_string(sent) + (sent == 1 ? " sample" : " samples");
    if (sentRejected > 0)
        text += " (" + std::to_string(sentRejected) +
                (sentRejected == 1 ? " rejected after it was sent)" : " rejected after they were sent)");
    return text + " to " + feedName + ", median offset " + signedSeconds(s.medianMicros) + " s " + medianText(s);
}

std::string maxStepRefusal(double correctionSeconds, double maxStepSeconds) {
    return "clock not set: correction " + printed("%+.4f", correctionSeconds) + " s exceeds --max-step=" +
           printed("%g", maxStepSeconds);
}

}  // namespace synclok
