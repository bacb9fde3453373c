// The system clock's set keeps the fraction of its second: the conversion
// it hands clock_settime, checked alone (the real clock is never set here).
#include "platform/time_source.h"

#include <gtest/gtest.h>

namespace synclok {
namespace {

struct SpecCase {
    std::int64_t micros;
    time_t seconds;
    long nanos;
};

const SpecCase kSpecCases[] = {
    {676'999'845'316'700, 676'999'845, 316'700'000},  // a set at the mark plus its delays
    {676'999'845'000'000, 676'999'845, 0},
    {1, 0, 1'000},
    {999'999, 0, 999'999'000},
    {-1, -1, 999'999'000},  // before the epoch: from the second below
    {-1'500'000, -2, 500'000'000},
};

TEST(TimespecOfMicros, KeepsEveryMicrosecondAsNanoseconds) {
    for (const auto& c : kSpecCases) {
        SCOPED_TRACE(c.micros);
        const timespec ts = timespecOfMicros(c.micros);
        EXPECT_EQ(ts.tv_sec, c.seconds);
        EXPECT_EQ(ts.tv_nsec, c.nanos);
    }
}

}  // namespace
}  // namespace synclok
