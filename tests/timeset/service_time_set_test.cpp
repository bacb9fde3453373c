// A time set on one mark on every service, one table row per service: the
// report, the clock after the set, the countdown to the next minute, the
// way back to the main screen, a clock that refuses and a date that cannot
// be set. A new service gets these by its row; what only one service does
// stays in that service's own tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "flow/run.h"
#include "service/service.h"
#include "support/screen_text.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

using testing::showsOnConsecutiveRows;
using testing::SimWorld;
using testing::utcMicros;

struct TimeSetRow {
    const char* service;  // --service
    // The calls' UTC day, hour and minute.
    int year, month, day, hour, minute;
    // Seconds from the call's start to the second its accepted line names.
    int acceptDelay;
    // The screens a whole call leaves: its report, and its report after the
    // countdown to the minute.
    const char* reportGolden;
    const char* countdownGolden;
    void (*line)(SimWorld& w);  // the simulated line and service, as each needs
};

void PrintTo(const TimeSetRow& r, std::ostream* os) { *os << r.service; }

const TimeSetRow kServices[] = {
    // The mark lags its second as the real service's is published to,
    // which the program allows for.
    {"usno", 1991, 6, 15, 15, 30, 19, "time_set_report", "time_set_report_countdown",
     [](SimWorld& w) { w.modem.faults.time.onTimeOffsetMicros = usnoService().publishedMarkLagMicros; }},
    // A 40 ms line that the service measures from the echoes.
    {"nist", 2024, 6, 28, 15, 30, 22, "time_set_report_nist_call", "time_set_report_countdown_nist",
     [](SimWorld& w) { w.modem.faults.lineDelay = 40'000; }},
    // A 40 ms line that the service measured and sends its lines early by.
    {"ptb", 2027, 7, 7, 12, 0, 19, "time_set_report_ptb", "time_set_report_countdown_ptb",
     [](SimWorld& w) {
         w.modem.faults.lineDelay = 40'000;
         w.modem.faults.ptb.measuredDelayMicros = 40'000;
     }},
};

class ServiceTimeSet : public ::testing::TestWithParam<TimeSetRow> {
protected:
    // The world of the row's service, started so that the accepted line
    // names acceptedUtc (micros since the epoch); the computer clock
    // offsetSeconds from true time, for Eastern Daylight.
    SimWorld& worldNaming(std::int64_t acceptedUtc, double offsetSeconds, const Settings& settings = Settings{}) {
        const TimeSetRow& row = GetParam();
        w_.emplace(acceptedUtc - row.acceptDelay * kMicros, offsetSeconds);
        w_->writeScriptFile(settings);
        w_->options.service = row.service;
        row.line(*w_);
        return *w_;
    }
    // The same, the accepted line naming `second` of the row's minute.
    SimWorld& world(int second, double offsetSeconds, const Settings& settings = Settings{}) {
        const TimeSetRow& r = GetParam();
        return worldNaming(utcMicros(r.year, r.month, r.day, r.hour, r.minute, second), offsetSeconds, settings);
    }
    // The row's hour as Eastern Daylight time, at minute and second.
    static std::string localTime(int minute, int second) {
        char text[40];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", GetParam().hour - 4, minute, second);
        return text;
    }
    static std::string date() {
        char text[40];
        std::snprintf(text, sizeof text, "%02d-%02d-%04d", GetParam().month, GetParam().day, GetParam().year);
        return text;
    }
    std::string result() const { return w_->program->shell.ending.resultLine(); }

    std::optional<SimWorld> w_;
};

TEST_P(ServiceTimeSet, ReportOfTheAcceptedLine) {
    SimWorld& w = world(45, -1.0);
    EXPECT_EQ(w.run("A"), 0);
    const std::string& line = w.program->state.call.timeSignalLine;
    const std::optional<TimeCode> accepted = findService(GetParam().service)->parse(line);
    ASSERT_TRUE(accepted) << line;
    EXPECT_EQ(accepted->hour, GetParam().hour) << line;
    EXPECT_EQ(accepted->minute, GetParam().minute) << line;
    EXPECT_EQ(accepted->second, 45) << line;
    // The banner, what the service sent, then the report in its colours.
    EXPECT_TRUE(testing::matchesGolden(GetParam().reportGolden, testing::screenText(w.screen)));
    EXPECT_EQ(result(), "clock set to " + localTime(GetParam().minute, 45) + " " + date() +
                            " Eastern Daylight Time, correction +1.0000 s");
    EXPECT_FALSE(w.modem.isOpen());
    EXPECT_TRUE(w.program->shell.ending.keepScreenAtExit);
}

TEST_P(ServiceTimeSet, ClockReadsTheServicesTimeAfterTheSet) {
    SimWorld& w = world(45, 5.0);
    EXPECT_EQ(w.run("A"), 0);
    // Set on the mark, to the time it then is.
    EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), 0.0, 1.0);
    EXPECT_EQ(w.utc.sets(), 2);  // the time, then the date
}

TEST_P(ServiceTimeSet, ZeroSecondsSettingCountsDownAndSetsTheNextMinute) {
    Settings s;
    s.countdownDelay = -1;
    SimWorld& w = world(45, -1.0, s);
    std::string firstValue;
    bool closedBefore = false;
    w.keys.lookWhen("Seconds to TIME-SET", [&] {
        for (int r = 1; r <= kRows; ++r) {
            std::string t = w.screen.rowText(r);
            auto at = t.find("Seconds to TIME-SET ");
            if (at != std::string::npos) firstValue = t.substr(at + 20, 4);
        }
        EXPECT_TRUE(w.screen.contains("Communications Line Disconnected"));
        closedBefore = !w.modem.isOpen();
    });
    EXPECT_EQ(w.run("A"), 0);
    EXPECT_EQ(firstValue, "15.0");
    EXPECT_TRUE(closedBefore);
    EXPECT_EQ(w.program->state.timeSet.values.timeText, localTime(GetParam().minute + 1, 0));
    EXPECT_TRUE(testing::matchesGolden(GetParam().countdownGolden, testing::screenText(w.screen)));
    EXPECT_EQ(result().rfind("clock set to " + localTime(GetParam().minute + 1, 0) + " " + date(), 0), 0u) << result();
    // Set at the start of the advanced minute by the computer's clock, to
    // the time it then is.
    EXPECT_NEAR(w.program->clock.timeOfDay() - ((GetParam().hour - 4) * 3600 + (GetParam().minute + 1) * 60), 0.0,
                600.0);
    EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), 0.0, 1.0);
}

// The countdown's figure is drawn when its tenths change and the program
// sleeps in between: every tenth from 15.0 down is shown once, in order,
// and the loop makes about one pass for each.
TEST_P(ServiceTimeSet, CountdownRedrawsOnlyWhenItsTenthsChange) {
    Settings s;
    s.countdownDelay = -1;
    SimWorld& w = world(45, -1.0, s);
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
    } watching(w);
    w.options.commandLine = "A";
    EXPECT_EQ(run(w.build({.loop = &watching})), 0);
    std::vector<std::string> tenths;
    for (int t = 150; t >= 0; --t) {
        char figure[8];
        std::snprintf(figure, sizeof figure, "%4.1f", t / 10.0);
        tenths.push_back(figure);
    }
    EXPECT_EQ(watching.shown, tenths);
    EXPECT_LE(watching.passes, static_cast<int>(tenths.size()) + 2);
}

TEST_P(ServiceTimeSet, SuccessFromTheMainScreenEndsWithDisconnectedAndHousecleaning) {
    SimWorld& w = world(45, 0.0);
    w.keys.when("Today is", "A");
    w.keys.lookWhen("Press any key to continue..", [&] {
        EXPECT_TRUE(showsOnConsecutiveRows(
            w.screen, {"Computer date set to: " + date(), "", "       Disconnected", "Press any key to continue.."}));
        for (int row = 1; row <= kRows; ++row)
            if (w.screen.rowText(row).rfind("       Disconnected        ", 0) == 0) {
                EXPECT_EQ(w.screen.cell(row, 1).bg, 7);
                EXPECT_EQ(w.screen.cell(row, 27).bg, 7);
            }
        EXPECT_FALSE(w.modem.isOpen());
        // The settings are read afresh on the way back: a change made
        // meanwhile shows on the main screen.
        Settings s;
        s.dialString = "ATDT9";
        w.writeScriptFile(s);
    });
    w.keys.after(1.0, "q");
    w.keys.lookWhen("Housecleaning - Hang in There!!", [&] {
        EXPECT_EQ(w.screen.textAt(12, 25, 31), "Housecleaning - Hang in There!!");
    });
    w.keys.lookWhen("Today is", [&] { EXPECT_TRUE(w.screen.contains("Dial Prefix ATDT9", 15)); });
    w.keys.after(0.0, "\x1b");
    EXPECT_EQ(w.run(), 0);
    EXPECT_EQ(w.program->shell.lastKey, "\x1b");
}

TEST_P(ServiceTimeSet, RefusedClockNamesTheRealCause) {
    SimWorld& w = world(45, 0.0);
    w.utc.refuseSets(EPERM);
    EXPECT_NE(w.run("A"), 0);
    EXPECT_TRUE(showsOnConsecutiveRows(w.screen, {"Time or Date Formulation Failed due to incorrect data",
                                                  "Setting the clock needs root or CAP_SYS_TIME"}));
    EXPECT_EQ(result(), "clock not set: time or date formulation failed (Setting the clock needs root or CAP_SYS_TIME)");
}

// The date is formed before the time is set: a line whose date cannot be
// set sets neither, and the report shows the date it found.
TEST_P(ServiceTimeSet, YearTwoThousandOneHundredSetsNothing) {
    SimWorld& w = worldNaming(utcMicros(2100, 1, 1, 15, 0, 0), 0.0);
    EXPECT_NE(w.run("A"), 0);
    EXPECT_TRUE(showsOnConsecutiveRows(w.screen, {"Hours = 11", "Mins  = 00", "Secs  = 00", "Day   =  1",
                                                  "Year  =  2100", "Month =  1"}))
        << testing::screenText(w.screen);
    EXPECT_EQ(w.utc.sets(), 0);
}

INSTANTIATE_TEST_SUITE_P(Services, ServiceTimeSet, ::testing::ValuesIn(kServices),
                         [](const ::testing::TestParamInfo<TimeSetRow>& i) { return std::string(i.param.service); });

// Each registered service has a row above.
TEST(ServiceTimeSet, EveryRegisteredServiceHasARow) {
    EXPECT_EQ(allServices().size(), std::size(kServices));
    for (const Service* s : allServices())
        EXPECT_TRUE(std::any_of(std::begin(kServices), std::end(kServices),
                                [&](const TimeSetRow& r) { return findService(r.service) == s; }))
            << s->name;
}

}  // namespace
}  // namespace synclok
