// Summaries of a benchmark's samples. A tail figure is only called the
// 99th percentile when there are enough samples for one (100); below that
// it is what it really is, the worst of the N samples.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace synclok::bench {

// Samples for which the 99th percentile is a sample other than the worst.
inline constexpr std::size_t kSamplesForP99 = 100;

// The nearest-rank percentile p (0..100) of the samples; NaN when there
// are none.
inline double percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return NAN;
    std::sort(samples.begin(), samples.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(samples.size())));
    return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

inline double median(const std::vector<double>& samples) { return percentile(samples, 50); }
inline double worst(const std::vector<double>& samples) { return percentile(samples, 100); }

inline double mean(const std::vector<double>& samples) {
    if (samples.empty()) return NAN;
    double sum = 0;
    for (double x : samples) sum += x;
    return sum / static_cast<double>(samples.size());
}

// The tail of a set of samples under its honest name: "p99" over at least
// 100 samples, else "worst of N".
struct Tail {
    std::string name;
    double value;
};

inline Tail tail(const std::vector<double>& samples) {
    if (samples.size() >= kSamplesForP99) return {"p99", percentile(samples, 99)};
    return {"worst of " + std::to_string(samples.size()), worst(samples)};
}

}  // namespace synclok::bench
