// The computer clock's sets and their refusals, on a virtual clock made to
// refuse as an unprivileged system clock does. The real clock is never
// set here.
#include "platform/computer_clock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "platform/time_source.h"

namespace synclok {
namespace {

constexpr std::int64_t k153045 = 676'999'845LL * kMicros;  // 1991-06-15 15:30:45 UTC

struct RefusalCase {
    int err;  // what the clock below refuses with, 0 for nothing
    std::string cause;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << (c.err ? strerrorname_np(c.err) : "accepted"); }

const RefusalCase kRefusals[] = {
    {EPERM, "Setting the clock needs root or CAP_SYS_TIME"},
    {EACCES, "Setting the clock needs root or CAP_SYS_TIME"},
    // Refusals the user cannot act on add no cause to the report.
    {EINVAL, ""},
    {EFAULT, ""},
};

struct SetCase {
    const char* name;
    std::function<std::optional<ClockRefusal>(ComputerClock&)> set;
};

void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

const SetCase kSets[] = {
    {"Time", [](ComputerClock& c) { return c.setTime(11, 31, 0); }},
    {"Date", [](ComputerClock& c) { return c.setDate(1991, 6, 16); }},
};

class ClockRefusals : public ::testing::TestWithParam<std::tuple<SetCase, RefusalCase>> {};

TEST_P(ClockRefusals, CarryTheClocksCauseAndSetNothing) {
    const auto& [set, refusal] = GetParam();
    FakeTime world(k153045);
    VirtualClock utc(world);
    ComputerClock clock(utc);
    utc.refuseSets(refusal.err);
    const std::optional<ClockRefusal> refused = set.set(clock);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->err, refusal.err);
    EXPECT_EQ(refused->cause, refusal.cause);
    EXPECT_EQ(utc.sets(), 0);
    EXPECT_EQ(utc.offsetMicros(), 0);
}

INSTANTIATE_TEST_SUITE_P(Errno, ClockRefusals, ::testing::Combine(::testing::ValuesIn(kSets), ::testing::ValuesIn(kRefusals)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    strerrorname_np(std::get<1>(info.param).err);
                         });

TEST(ComputerClockSet, AnAcceptedSetMovesTheClockAndReportsNothing) {
    FakeTime world(k153045);
    VirtualClock utc(world);
    ComputerClock clock(utc);
    clock.setZoneHours(-4);
    EXPECT_EQ(clock.setTime(11, 31, 0), std::nullopt);
    EXPECT_EQ(utc.nowMicros(), k153045 + 15 * kMicros);
    EXPECT_EQ(clock.setDate(1991, 6, 16), std::nullopt);
    EXPECT_EQ(utc.nowMicros(), k153045 + 15 * kMicros + 86400 * kMicros);
    EXPECT_EQ(utc.sets(), 2);
}

// Values no clock takes are refused before the clock is asked, and the
// data, not the clock, is to blame.
TEST(ComputerClockSet, ValuesOutOfRangeAreRefusedWithoutACause) {
    FakeTime world(k153045);
    VirtualClock utc(world);
    ComputerClock clock(utc);
    const std::function<std::optional<ClockRefusal>()> bad[] = {
        [&] { return clock.setTime(24, 0, 0); }, [&] { return clock.setTime(11, 60, 0); },
        [&] { return clock.setTime(11, 30, -1); }, [&] { return clock.setDate(2100, 1, 1); },
        [&] { return clock.setDate(1991, 2, 29); }, [&] { return clock.setDate(1979, 12, 31); },
    };
    for (const auto& set : bad) {
        const auto refused = set();
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->err, EINVAL);
        EXPECT_EQ(refused->cause, "");
    }
    EXPECT_EQ(utc.sets(), 0);
}

}  // namespace
}  // namespace synclok
