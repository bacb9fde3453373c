// Windows across midnight and the fixed pause with its Ctrl-S hold.
#include "shell/timing.h"

#include <gtest/gtest.h>

#include "support/sim_world.h"

namespace synclok {
namespace {

using testing::SimWorld;
using testing::utcMicros;

TEST(TimeoutBase, RoundsAndReachesBackAcrossMidnight) {
    struct Case {
        double tod;
        int length;
        std::int32_t start;
    } cases[] = {
        {100.4, 20, 100},
        {100.5, 20, 100},  // half to even
        {101.5, 20, 102},
        {86390.0, 20, -10},
        {86399.6, 0, 0},
        {86379.0, 20, 86379},
        {86380.0, 20, -20},
    };
    for (const auto& c : cases) EXPECT_EQ(timeoutBase(c.tod, c.length), c.start) << c.tod << " " << c.length;
}

TEST(WindowTime, CorrectedOnlyBeforeMidnightPasses) {
    EXPECT_DOUBLE_EQ(windowTime(-10, 86395.0), -5.0);
    EXPECT_DOUBLE_EQ(windowTime(-10, 5.0), 5.0);
    EXPECT_DOUBLE_EQ(windowTime(0, 86399.8), 86399.8 - 86400);
    EXPECT_DOUBLE_EQ(windowTime(100, 110.0), 110.0);
}

TEST(WindowTime, AWindowHeldAcrossMidnightEndsInsteadOfRunningADay) {
    // Opened at 23:59:50 for 5 s (start 86390, deadline 86395), next looked
    // at 00:00:02 after a hold: the window is over.
    EXPECT_GT(windowTime(86390, 2.0), 86395.0);
    EXPECT_DOUBLE_EQ(windowTime(86390, 86394.0), 86394.0);
}

class TimedWaitTest : public ::testing::Test {
protected:
    // Local (Eastern Daylight) 23:59:50 is 03:59:50 UTC the next day.
    SimWorld w{utcMicros(1991, 6, 16, 3, 59, 50)};
    Shell& shell() {
        return (w.program ? *w.program : w.build()).shell;
    }
    double elapsed(std::int64_t since) const { return double(w.time.nowMicros() - since) / 1e6; }
};

TEST_F(TimedWaitTest, RunsItsFullLengthAcrossMidnight) {
    auto start = w.time.nowMicros();
    timedWait(shell(), 20, false, 0);
    EXPECT_GE(elapsed(start), 19.0);
    EXPECT_LE(elapsed(start), 20.0);
}

TEST_F(TimedWaitTest, CtrlSHoldsUntilAKeyAndShowsThePauseValue) {
    w.keys.after(1.5, "\x13");
    bool looked = false;
    w.keys.look(1.0, [&] {
        EXPECT_EQ(w.screen.textAt(5, 5, 3), " 0 ");
        EXPECT_EQ(w.screen.textAt(1, 1, 10), std::string(10, ' '));
        looked = true;
    });
    w.keys.after(9.0, "x");
    auto start = w.time.nowMicros();
    timedWait(shell(), 5, true, 0);
    EXPECT_TRUE(looked);
    // The pause does not extend the deadline: the wait ends right after the key.
    EXPECT_NEAR(elapsed(start), 11.5, 0.05);
}

TEST_F(TimedWaitTest, KeysDisabledLeavesKeysWaiting) {
    w.keys.after(1.0, "\x13");
    timedWait(shell(), 3, false, 0);
    EXPECT_EQ(w.screen.pollKey(), "\x13");
}

TEST_F(TimedWaitTest, OtherKeysAreConsumed) {
    w.keys.after(0.5, "q");
    timedWait(shell(), 2, true, 0);
    EXPECT_EQ(w.screen.pollKey(), "");
}

}  // namespace
}  // namespace synclok
