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

TEST(MarkSamples, TheWordsOfADisagreementAndARefusal) {
    EXPECT_EQ(disagreementText({4, 0, 0, 9}), "marks disagree (4 of 9 agree)");
    EXPECT_EQ(maxStepRefusal(3600.0012, 1000), "correction +3600.0012 s exceeds --max-step=1000");
    EXPECT_EQ(maxStepRefusal(-0.5, 0.25), "correction -0.5000 s exceeds --max-step=0.25");
}

TEST(MarkSamples, NamedInstantOfATimeLine) {
    TimeSignal sig;
    sig.mjd = 48422;
    sig.utcHour = 15;
    // Moved in whole: g++ 12 takes the terminator of a literal copied into
    // a short string here for uninitialized (-Wmaybe-uninitialized).
    sig.minuteText = std::string("30");
    sig.secondText = std::string("45");
    EXPECT_EQ(namedUtcMicros(sig), 676'999'845LL * 1'000'000);  // 1991-06-15 15:30:45 UTC
}

}  // namespace
}  // namespace synclok
