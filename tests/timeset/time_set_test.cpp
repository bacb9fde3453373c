// Whole time sets on the simulated line: the report, the setting moment,
// the countdown, the failures and the endings.
#include "timeset/time_set.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "service/service.h"
#include "support/script_port.h"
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

// A program entered at the time set as the dialogue hands over, on a
// scripted line whose first bytes (the on-time mark and what follows it)
// arrive half a second in: its trap installed, the channel open and the
// accepted line in place, for Eastern Daylight.
Program& enteredAtTheTimeSet(SimWorld& w, testing::ScriptPort& port, const std::string& line,
                             const std::string& acceptedAt) {
    port.at(0.5, "*\rMORE");
    Program& p = w.build({.port = &port});
    p.shell.trap.install();
    p.modem.open("COM1:1200,e,7,1,rs,cs,ds,asc");
    p.state.call.utcHourOffset = 20;
    p.state.settings.timeStandardName = "Eastern Daylight";
    p.state.call.timeSignalLine = line;
    p.state.call.lineAcceptedAt = acceptedAt;
    return p;
}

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

// The sequence on a scripted line, entered as the dialogue hands over.
TEST(TimeSetMidnight, LocalMidnightBetweenTimeAndDateSetsTheNewDay) {
    // 23:59:58.5 local on 15 June (Eastern Daylight).
    SimWorld w(utcMicros(1991, 6, 16, 3, 59, 58) + 500'000);
    testing::ScriptPort port(w.time);
    // More of the signal waits behind the mark, so the report flushes the
    // line for two seconds across midnight.
    Program& p = enteredAtTheTimeSet(w, port, "48423 167 035959 UTC\r", "23:59:58");
    w.keys.when("Press any key to continue..", "x");
    EXPECT_EQ(setClockFromSignal(p.timeSetCall()), Next::StartupSequence);
    EXPECT_TRUE(p.shell.ending.resultLine().find("06-16-1991") != std::string::npos) << p.shell.ending.resultLine();
    ClockDate d = p.clock.date();
    EXPECT_EQ(d.month, 6);
    EXPECT_EQ(d.day, 16);
    EXPECT_LT(p.clock.timeOfDay(), 60.0);
}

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

// The time was set, the date is refused: the report names the clock's cause
// all the same.
TEST(TimeSetRefusal, ARefusedDateNamesTheClocksCause) {
    SimWorld w(utcMicros(1991, 6, 15, 15, 30, 44) + 500'000);
    testing::ScriptPort port(w.time);
    // More waits behind the mark: the report flushes the line, and the
    // clock starts refusing during that flush, after the time was set.
    Program& p = enteredAtTheTimeSet(w, port, "48422 166 153045 UTC\r", "11:30:44");
    w.keys.look(1.0, [&] { w.utc.refuseSets(EPERM); });
    bool shown = false;
    w.keys.lookWhen("Press any key to continue..", [&] {
        shown = showsOnConsecutiveRows(w.screen, {"Time or Date Formulation Failed due to incorrect data",
                                             "Setting the clock needs root or CAP_SYS_TIME"});
    });
    w.keys.when("Press any key to continue..", "x");
    EXPECT_EQ(setClockFromSignal(p.timeSetCall()), Next::StartupSequence);
    EXPECT_EQ(w.utc.sets(), 1);
    EXPECT_TRUE(shown);
    EXPECT_EQ(p.shell.ending.resultLine(),
              "clock not set: time or date formulation failed (Setting the clock needs root or CAP_SYS_TIME)");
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
