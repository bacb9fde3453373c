// The figures of a call's agreeing marks and the words that report them.
#include "timeset/mark_samples.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "timeset/mark_consensus.h"

namespace synclok {
namespace {

std::vector<MarkSample> offsets(std::initializer_list<std::int64_t> micros) {
    std::vector<MarkSample> v;
    for (std::int64_t m : micros) v.push_back(MarkSample{1'000'000'000 + m, 1'000'000'000});
    return v;
}

// The group's median and spread: of an even count, the mean of the middle
// two; a wild mark is out of the group and out of its spread.
TEST(MarkSamples, MedianAndSpreadOfTheAgreeingGroup) {
    const struct {
        const char* name;
        std::vector<MarkSample> samples;
        std::int64_t median, spread;
        int count;
    } cases[] = {
        {"one", offsets({250'000}), 250'000, 0, 1},
        {"odd count, one wild mark", offsets({250'100, 250'000, 900'000, 249'900, 250'050}), 250'025, 200, 4},
        {"even count takes the middle two's mean", offsets({-10, 30, 10, -30}), 0, 60, 4},
        {"negative offsets", offsets({-2'300'000, -2'300'210}), -2'300'105, 210, 2},
        {"two offsets near the limits", offsets({INT64_MAX / 2 - 1, INT64_MAX / 2 - 2}), INT64_MAX / 2 - 2, 1, 2},
    };
    for (const auto& k : cases) {
        const Consensus c = judgeMarks(k.samples, {.asked = static_cast<int>(k.samples.size())});
        ASSERT_TRUE(c.agreed()) << k.name;
        EXPECT_EQ(c.summary.count, k.count) << k.name;
        EXPECT_EQ(c.summary.medianMicros, k.median) << k.name;
        EXPECT_EQ(c.summary.spreadMicros, k.spread) << k.name;
    }
}

TEST(MarkSamples, TextsOfAQueryAFeedAndARefusal) {
    const struct {
        std::string got, want;
    } cases[] = {
        {queryText({10, 12'345, 210}), "offset +0.012345 s (median of 10 marks, spread 0.21 ms): the clock is 12.3 ms slow"},
        {queryText({1, -2'300'000, 0}), "offset -2.300000 s (median of 1 mark, spread 0.00 ms): the clock is 2.300 s fast"},
        {queryText({3, -999'949, 10}), "offset -0.999949 s (median of 3 marks, spread 0.01 ms): the clock is 999.9 ms fast"},
        {feedText("chronyd at /run/x.sock", 10, 0, {10, 250'123, 5}),
         "fed 10 samples to chronyd at /run/x.sock, median offset +0.250123 s (median of 10 marks, spread 0.01 ms)"},
        {feedText("SHM unit 2", 1, 0, {1, 0, 0}), "fed 1 sample to SHM unit 2, median offset +0.000000 s (median of 1 mark, spread 0.00 ms)"},
        {feedText("SHM unit 2", 9, 1, {8, 0, 0, 9}),
         "fed 9 samples (1 rejected after it was sent) to SHM unit 2, median offset +0.000000 s (median of 8 of 9 marks, 1 rejected, spread 0.00 ms)"},
        {feedText("SHM unit 2", 9, 2, {8, 0, 0, 10}),
         "fed 9 samples (2 rejected after they were sent) to SHM unit 2, median offset +0.000000 s (median of 8 of 10 marks, 2 rejected, spread 0.00 ms)"},
        {medianText({8, 0, 210, 9}), "(median of 8 of 9 marks, 1 rejected, spread 0.21 ms)"},
        {medianText({1, 0, 0, 1}), "(median of 1 mark, spread 0.00 ms)"},
        {queryText({8, 12'345, 210, 9}),
         "offset +0.012345 s (median of 8 of 9 marks, 1 rejected, spread 0.21 ms): the clock is 12.3 ms slow"},
        {disagreementText({4, 0, 0, 9}), "marks disagree (4 of 9 agree)"},
        {maxStepRefusal(3600.0012, 1000), "clock not set: correction +3600.0012 s exceeds --max-step=1000"},
        {maxStepRefusal(-0.5, 0.25), "clock not set: correction -0.5000 s exceeds --max-step=0.25"},
    };
    for (const auto& k : cases) EXPECT_EQ(k.got, k.want);
}

TEST(MarkSamples, NamedInstantOfATimeLine) {
    TimeSignal sig;
    sig.mjd = 48422;
    sig.utcHour = 15;
    sig.minuteText = "30";
    sig.secondText = "45";
    EXPECT_EQ(namedUtcMicros(sig), 676'999'845LL * 1'000'000);  // 1991-06-15 15:30:45 UTC
}

}  // namespace
}  // namespace synclok
