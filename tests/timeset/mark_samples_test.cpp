// The median of a call's marks.
#include "timeset/mark_samples.h"

#include <gtest/gtest.h>

namespace synclok {
namespace {

std::vector<MarkSample> offsets(std::initializer_list<std::int64_t> micros) {
    std::vector<MarkSample> v;
    for (std::int64_t m : micros) v.push_back(MarkSample{1'000'000'000 + m, 1'000'000'000});
    return v;
}

TEST(MarkSamples, MedianAndSpread) {
    const struct {
        const char* name;
        std::vector<MarkSample> samples;
        std::int64_t median, spread;
    } cases[] = {
        {"one", offsets({250'000}), 250'000, 0},
        {"odd count, one wild mark", offsets({250'100, 250'000, 900'000, 249'900, 250'050}), 250'050, 650'100},
        {"even count takes the middle two's mean", offsets({-10, 30, 10, -30}), 0, 60},
        {"negative offsets", offsets({-2'300'000, -2'300'210}), -2'300'105, 210},
    };
    for (const auto& k : cases) {
        const auto s = summarize(k.samples);
        ASSERT_TRUE(s) << k.name;
        EXPECT_EQ(s->count, static_cast<int>(k.samples.size())) << k.name;
        EXPECT_EQ(s->medianMicros, k.median) << k.name;
        EXPECT_EQ(s->spreadMicros, k.spread) << k.name;
    }
    EXPECT_FALSE(summarize({}));
}

TEST(MarkSamples, TheRefusalOfAStepTooLarge) {
    EXPECT_EQ(maxStepRefusal(3600.0012, 1000), "correction +3600.0012 s exceeds --max-step=1000");
    EXPECT_EQ(maxStepRefusal(-0.5, 0.25), "correction -0.5000 s exceeds --max-step=0.25");
}

// A line is used only when the service's time moved on with the computer
// clock: a repeated or skipped second is not a mark of this run.
TEST(MarkSamples, AMarkAdvancesWithTheComputerClock) {
    const MarkSample first{100'000'000, 50'000'000};
    const struct {
        const char* name;
        MarkSample next;
        bool used;
    } cases[] = {
        {"next second", {101'000'000, 51'000'200}, true},
        {"two seconds after a lost line", {102'000'000, 51'999'000}, true},
        {"the same second again", {100'000'000, 51'000'000}, false},
        {"a second skipped by the service", {102'000'000, 51'000'000}, false},
        {"no time passed", {101'000'000, 50'000'100}, false},
        // A mark's true time counts from its byte's arrival to the moment
        // the computer clock is read, so it is rarely a whole second on.
        {"next second, read 37 us after its byte", {101'000'037, 51'000'240}, true},
        {"two seconds, read sooner than the last", {101'999'880, 52'000'000}, true},
        {"a second skipped, read 50 us later", {102'000'050, 51'000'000}, false},
    };
    for (const auto& k : cases) EXPECT_EQ(advancesWith(first, k.next), k.used) << k.name;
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
