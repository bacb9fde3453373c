// Whole time sets on the Naval Observatory's simulated line whose fields
// name no real time: its driver reads the columns as they stand, so the
// time set judges them and fails, ending the program or dialing again.
// What every service does on a time set is in service_time_set_test.cpp.
#include "timeset/time_set.h"

#include <gtest/gtest.h>

#include "service/service.h"
#include "support/screen_text.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

using testing::showsOnConsecutiveRows;
using testing::SimWorld;
using testing::utcMicros;

// The lag of the simulated service's mark behind its second: the one the
// real service publishes, which the program allows for.
const std::int64_t kMarkLag = usnoService().publishedMarkLagMicros;

// The simulator's first accepted line, for a call started at 15:30:00,
// names 15:30:19; start 26 s later for 15:30:45.
constexpr int kAcceptDelay = 19;

class TimeSetTest : public ::testing::Test {
protected:
    // World started so that the accepted line names utc h:m:s; computer
    // clock offset seconds from true time.
    void start(int y, int mo, int d, int h, int m, int s, double offset, Settings settings = Settings{}) {
        w = std::make_unique<SimWorld>(utcMicros(y, mo, d, h, m, s) - kAcceptDelay * kMicros, offset);
        w->modem.faults.time.onTimeOffsetMicros = kMarkLag;
        w->writeScriptFile(settings);
    }
    std::unique_ptr<SimWorld> w;
};

TEST_F(TimeSetTest, FailureInAutomaticModeEndsTheProgramWithoutAKey) {
    start(1991, 6, 15, 15, 30, 45, 0.0);
    w->modem.faults.time.lineOverrides = {"48422 166 153075 UTC"};
    EXPECT_NE(w->run("A"), 0);
    EXPECT_TRUE(showsOnConsecutiveRows(w->screen, {"Hours = 11", "Mins  = 30", "Secs  = 75", "Day   =  0",
                                              "Year  =  0", "Month =  0",
                                              "Time or Date Formulation Failed due to incorrect data"}));
    EXPECT_EQ(w->utc.sets(), 0);
    EXPECT_NE(w->program->shell.ending.resultLine().find("clock not set"), std::string::npos);
}

TEST_F(TimeSetTest, FailureWithRedialsDialsAgainWithoutAKey) {
    start(1991, 6, 15, 15, 30, 45, 0.0);
    w->modem.faults.time.lineOverrides = {"48422 166 153075 UTC"};
    bool redialled = false;
    w->keys.when("Today is", "A");
    w->keys.lookWhen("Redial Try #  1 ", [&] {
        redialled = true;
        EXPECT_EQ(w->program->state.call.redialsLeft, 9);
        EXPECT_FALSE(w->screen.contains("Disconnected"));
        w->modem.faults.time.lineOverrides.clear();
    });
    w->keys.when("Press any key to continue", "x");
    w->keys.when("Today is", "\x1b");
    EXPECT_EQ(w->run("R"), 0);
    EXPECT_TRUE(redialled);
    EXPECT_TRUE(w->program->state.timeSet.clockSet);
}

TEST_F(TimeSetTest, LocalHourOf24SetsNothing) {
    start(1991, 6, 15, 15, 30, 45, 0.0);
    w->modem.faults.time.lineOverrides = {"48422 166 283045 UTC"};
    EXPECT_NE(w->run("A"), 0);
    EXPECT_TRUE(w->screen.contains("Hours = 24"));
    EXPECT_EQ(w->utc.sets(), 0);
}

}  // namespace
}  // namespace synclok
