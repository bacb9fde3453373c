// The benchmarks' tail figure: the 99th percentile only where there are
// samples enough for one, else the worst sample under its own name.
#include "../bench/stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace synclok::bench {
namespace {

// 1 .. n in a shuffled order, so the figures cannot rely on sorted input.
std::vector<double> samples(int n) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(static_cast<double>((i * 37) % n + 1));
    return v;
}

struct TailCase {
    int count;
    std::string name;
    double value;
};

TEST(BenchTail, IsTheP99OnlyFromAHundredSamples) {
    const TailCase cases[] = {
        {1, "worst of 1", 1},      {50, "worst of 50", 50},  {99, "worst of 99", 99},
        {100, "p99", 99},          {150, "p99", 149},        {1000, "p99", 990},
    };
    for (const TailCase& c : cases) {
        const Tail t = tail(samples(c.count));
        EXPECT_EQ(t.name, c.name) << c.count << " samples";
        EXPECT_EQ(t.value, c.value) << c.count << " samples";
    }
}

TEST(BenchTail, PercentilesAreNearestRank) {
    EXPECT_EQ(median(samples(2)), 1);
    EXPECT_EQ(median(samples(5)), 3);
    EXPECT_EQ(percentile(samples(10), 0), 1);
    EXPECT_EQ(worst(samples(10)), 10);
    EXPECT_TRUE(std::isnan(median({})));
    EXPECT_EQ(tail({}).name, "worst of 0");
}

}  // namespace
}  // namespace synclok::bench
