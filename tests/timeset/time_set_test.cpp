// Whole time sets on the simulated line: the report, the setting moment,
// the countdown, the failures and the endings.
#include "timeset/time_set.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "flow/run.h"
#include "service/service.h"
#include "support/script_port.h"
#include "support/screen_text.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

using testing::SimWorld;
using testing::utcMicros;

// The lag of the simulated service's mark behind its second: the one the
// real service publishes, which the program allows for.
const std::int64_t kMarkLag = usnoService().publishedMarkLagMicros;

// The rows of the text area as trimmed text.
std::vector<std::string> rows(const ScreenBuffer& s) {
    std::vector<std::string> out;
    for (int r = 1; r <= kRows; ++r) {
        std::string t = s.rowText(r);
        t.erase(t.find_last_not_of(' ') + 1);
        out.push_back(t);
    }
    return out;
}

// True when the lines appear in this order on consecutive rows.
bool consecutive(const std::vector<std::string>& screen, const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i + lines.size() <= screen.size(); ++i) {
        bool all = true;
        for (std::size_t j = 0; j < lines.size() && all; ++j) all = screen[i + j] == lines[j];
        if (all) return true;
    }
    return false;
}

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

TEST_F(TimeSetTest, ReportLinesForTheExampleLine) {
    start(1991, 6, 15, 15, 30, 45, -1.0);
    EXPECT_EQ(w->run("A"), 0);
    EXPECT_EQ(w->program->state.call.timeSignalLine, "48422 166 153045 UTC\r");
    // The banner, what the service sent, then the report in its colours.
    EXPECT_TRUE(testing::matchesGolden("time_set_report", testing::screenText(w->screen)));
    EXPECT_EQ(w->program->shell.ending.resultLine(),
              "clock set to 11:30:45 06-15-1991 Eastern Daylight Time, correction +1.0000 s");
    EXPECT_FALSE(w->modem.isOpen());
    EXPECT_TRUE(w->program->shell.ending.keepScreenAtExit);
}

TEST_F(TimeSetTest, ClockReadsTheServicesTimeAfterTheSet) {
    start(1991, 6, 15, 15, 30, 45, 5.0);
    EXPECT_EQ(w->run("A"), 0);
    // Set at the carriage return after the mark, to the time it then is.
    EXPECT_NEAR(static_cast<double>(w->utc.offsetMicros()), 0.0, 1.0);
    EXPECT_EQ(w->utc.sets(), 2);  // the time, then the date
}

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

TEST_F(TimeSetTest, ZeroSecondsSettingCountsDownAndSetsTheNextMinute) {
    Settings s;
    s.countdownDelay = -1;
    start(1991, 6, 15, 15, 30, 45, -1.0, s);
    std::string firstValue;
    bool closedBefore = false;
    w->keys.lookWhen("Seconds to TIME-SET", [&] {
        for (int r = 1; r <= kRows; ++r) {
            std::string t = w->screen.rowText(r);
            auto at = t.find("Seconds to TIME-SET ");
            if (at != std::string::npos) firstValue = t.substr(at + 20, 4);
        }
        EXPECT_TRUE(w->screen.contains("Communications Line Disconnected"));
        closedBefore = !w->modem.isOpen();
    });
    EXPECT_EQ(w->run("A"), 0);
    EXPECT_EQ(firstValue, "15.0");
    EXPECT_TRUE(closedBefore);
    EXPECT_EQ(w->program->state.timeSet.values.timeText, "11:31:00");
    EXPECT_TRUE(testing::matchesGolden("time_set_report_countdown", testing::screenText(w->screen)));
    // Set at the start of the advanced minute by the computer's clock.
    EXPECT_NEAR(w->program->clock.timeOfDay() - (11 * 3600 + 31 * 60), 0.0, 600.0);
}

// The countdown's figure is drawn when its tenths change and the program
// sleeps in between: every tenth from 15.0 down is shown once, in order,
// and the loop makes about one pass for each.
TEST_F(TimeSetTest, CountdownRedrawsOnlyWhenItsTenthsChange) {
    Settings s;
    s.countdownDelay = -1;
    start(1991, 6, 15, 15, 30, 45, -1.0, s);
    struct Watching : EventLoop {
        explicit Watching(SimWorld& w) : w(w) {}
        void idleFor(std::int64_t maxMicros) override {
            if (!w.screen.contains("Computer time was:"))
                for (int r = 1; r <= kRows; ++r)
                    if (auto at = w.screen.rowText(r).find("Seconds to TIME-SET "); at != std::string::npos) {
                        ++passes;
                        std::string figure = w.screen.rowText(r).substr(at + 20, 4);
                        if (shown.empty() || shown.back() != figure) shown.push_back(figure);
                    }
            w.loop.idleFor(maxMicros);
        }
        SimWorld& w;
        int passes = 0;
        std::vector<std::string> shown;
    } watching(*w);
    w->options.commandLine = "A";
    EXPECT_EQ(run(w->build({.loop = &watching})), 0);
    std::vector<std::string> tenths;
    for (int t = 150; t >= 0; --t) {
        char figure[8];
        std::snprintf(figure, sizeof figure, "%4.1f", t / 10.0);
        tenths.push_back(figure);
    }
    EXPECT_EQ(watching.shown, tenths);
    EXPECT_LE(watching.passes, static_cast<int>(tenths.size()) + 2);
}

TEST_F(TimeSetTest, FailureInAutomaticModeEndsTheProgramWithoutAKey) {
    start(1991, 6, 15, 15, 30, 45, 0.0);
    w->modem.faults.time.lineOverrides = {"48422 166 153075 UTC"};
    EXPECT_NE(w->run("A"), 0);
    EXPECT_TRUE(consecutive(rows(w->screen), {"Hours = 11", "Mins  = 30", "Secs  = 75", "Day   =  0",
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

TEST_F(TimeSetTest, SuccessFromTheMainScreenEndsWithDisconnectedAndHousecleaning) {
    start(1991, 6, 15, 15, 30, 45, 0.0);
    w->keys.when("Today is", "A");
    w->keys.lookWhen("Press any key to continue..", [&] {
        auto r = rows(w->screen);
        EXPECT_TRUE(consecutive(r, {"Computer date set to: 06-15-1991", "", "       Disconnected",
                                    "Press any key to continue.."}));
        for (int row = 1; row <= kRows; ++row)
            if (w->screen.rowText(row).rfind("       Disconnected        ", 0) == 0) {
                EXPECT_EQ(w->screen.cell(row, 1).bg, 7);
                EXPECT_EQ(w->screen.cell(row, 27).bg, 7);
            }
        EXPECT_FALSE(w->modem.isOpen());
        // The settings are read afresh on the way back: a change made
        // meanwhile shows on the main screen.
        Settings s;
        s.dialString = "ATDT9";
        w->writeScriptFile(s);
    });
    w->keys.after(1.0, "q");
    w->keys.lookWhen("Housecleaning - Hang in There!!", [&] {
        EXPECT_EQ(w->screen.textAt(12, 25, 31), "Housecleaning - Hang in There!!");
    });
    w->keys.lookWhen("Today is", [&] { EXPECT_TRUE(w->screen.contains("Dial Prefix ATDT9", 15)); });
    w->keys.after(0.0, "\x1b");
    EXPECT_EQ(w->run(), 0);
    EXPECT_EQ(w->program->shell.lastKey, "\x1b");
}

TEST_F(TimeSetTest, RefusedClockNamesTheRealCause) {
    start(1991, 6, 15, 15, 30, 45, 0.0);
    w->utc.refuseSets(EPERM);
    EXPECT_NE(w->run("A"), 0);
    EXPECT_TRUE(consecutive(rows(w->screen), {"Time or Date Formulation Failed due to incorrect data",
                                              "Setting the clock needs root or CAP_SYS_TIME"}));
    EXPECT_EQ(w->program->shell.ending.resultLine(),
              "clock not set: time or date formulation failed (Setting the clock needs root or CAP_SYS_TIME)");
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
        shown = consecutive(rows(w.screen), {"Time or Date Formulation Failed due to incorrect data",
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

// The date is formed before the time is set: a line whose date cannot be
// set sets neither, and the report shows the date it found.
TEST_F(TimeSetTest, YearTwoThousandOneHundredSetsNothing) {
    start(1991, 6, 15, 15, 30, 45, 0.0);
    w->modem.faults.time.lineOverrides = {"88069 001 150000 UTC"};
    EXPECT_NE(w->run("A"), 0);
    EXPECT_TRUE(consecutive(rows(w->screen), {"Hours = 11", "Mins  = 00", "Secs  = 00", "Day   =  1",
                                              "Year  =  2100", "Month =  1"}));
    EXPECT_EQ(w->utc.sets(), 0);
}

}  // namespace
}  // namespace synclok
