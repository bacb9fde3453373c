// The time the RTC writer would give the hardware clock. The writer itself
// is never called from a test: it would set this machine's RTC.
#include "platform/hardware_clock.h"

#include <gtest/gtest.h>

namespace synclok {
namespace {

TEST(RtcTimeOf, GivesTheUtcTimeRoundedToTheNearestSecond) {
    struct Case {
        const char* what;
        std::int64_t utcMicros;
        int year, mon, mday, hour, min, sec, wday, yday;
    };
    // 1991-06-15 15:30:45 UTC, a Saturday: 7835 days and 55845 s after the epoch.
    const std::int64_t june15 = (7835LL * 86400 + 55845) * 1'000'000;
    const std::int64_t y2k = 946684800LL * 1'000'000;
    const Case cases[] = {
        {"just after the second", june15 + 400'000, 91, 5, 15, 15, 30, 45, 6, 165},
        {"half a second rounds up", june15 + 500'000, 91, 5, 15, 15, 30, 46, 6, 165},
        {"just before the second", june15 - 1, 91, 5, 15, 15, 30, 45, 6, 165},
        {"rounds into the new year", y2k - 300'000, 100, 0, 1, 0, 0, 0, 6, 0},
        {"last second of the old year", y2k - 600'000, 99, 11, 31, 23, 59, 59, 5, 364},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const rtc_time r = rtcTimeOf(c.utcMicros);
        EXPECT_EQ(r.tm_year, c.year);
        EXPECT_EQ(r.tm_mon, c.mon);
        EXPECT_EQ(r.tm_mday, c.mday);
        EXPECT_EQ(r.tm_hour, c.hour);
        EXPECT_EQ(r.tm_min, c.min);
        EXPECT_EQ(r.tm_sec, c.sec);
        EXPECT_EQ(r.tm_wday, c.wday);
        EXPECT_EQ(r.tm_yday, c.yday);
        EXPECT_EQ(r.tm_isdst, 0);
    }
}

}  // namespace
}  // namespace synclok
