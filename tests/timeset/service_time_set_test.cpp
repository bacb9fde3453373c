// A time set on one mark on every service, one table row per service: the
// report, the clock after the set, the countdown to the next minute, the
// way back to the main screen, a clock that refuses and a date that cannot
// be set, on the simulated service; and on a scripted line that brings
// each service's lines as it times them, a local midnight between the time
// and the date, a refused date, damaged lines and another service's lines.
// A new service gets these by its rows; what only one service does stays
// in that service's own tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "flow/run.h"
#include "service/service.h"
#include "sim/ptb_service.h"
#include "support/screen_text.h"
#include "support/script_port.h"
#include "support/service_line.h"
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
    // Counted down from the mark of the line naming second 45.
    const std::optional<TimeCode> accepted =
        findService(GetParam().service)->parse(w.program->state.call.timeSignalLine);
    ASSERT_TRUE(accepted) << w.program->state.call.timeSignalLine;
    EXPECT_EQ(accepted->second, 45);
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

// The scripted line: each row's lines, character by character at 1200
// bit/s as its service times them, the line end's CR and LF arriving
// together (so the report finds the LF waiting and flushes the line).
struct LineRow {
    const char* service;  // --service
    const char* device;   // the port at the service's framing
    int year, month, day;  // a UTC day the calls are on
    // The service's line naming a UTC second (since the epoch), without
    // its line end; and the same damaged, so that its driver refuses it.
    std::string (*lineFor)(std::int64_t second);
    std::string (*damagedFor)(std::int64_t second);
    // Puts text, the line naming second, on port (made at startMicros).
    void (*send)(testing::ScriptPort& port, std::int64_t startMicros, std::int64_t second, const std::string& text);
    // Of a call's lines, all good, the one the clock is set on (1 = the first).
    int firstSetLine;
};

void PrintTo(const LineRow& r, std::ostream* os) { *os << r.service; }

// Bytes whose character `anchor` arrives at world time anchorAt, the others
// a character apart; the last two (CR LF) together.
void sendTimed(testing::ScriptPort& port, std::int64_t startMicros, const std::string& bytes, int anchor,
               std::int64_t anchorAt) {
    const auto at = [&](std::size_t i) {
        const std::int64_t t = anchorAt + (static_cast<std::int64_t>(i) - anchor) * kCharMicros;
        return (static_cast<double>(t - startMicros) + 0.5) / 1e6;
    };
    for (std::size_t i = 0; i + 2 < bytes.size(); ++i) port.at(at(i), std::string(1, bytes[i]));
    port.at(at(bytes.size() - 2), bytes.substr(bytes.size() - 2));
}

std::string nistLine(std::int64_t second) {
    return testing::nistLineFor(std::chrono::sys_seconds{std::chrono::seconds{second}});
}

const LineRow kLines[] = {
    // The time line before the second it names, then the mark alone on the
    // next line, lagging the second as the real service's is published to.
    {"usno", "COM1:1200,e,7,1,rs,cs,ds,asc", 1991, 6, 15, [](std::int64_t s) { return timeLineFor(s); },
     [](std::int64_t s) { return timeLineFor(s).replace(17, 3, "UTX"); },
     [](testing::ScriptPort& port, std::int64_t start, std::int64_t second, const std::string& text) {
         const std::int64_t lag = usnoService().publishedMarkLagMicros;
         sendTimed(port, start, text + "\r\n", 0, (second - 1) * kMicros + lag + 4 * kCharMicros);
         sendTimed(port, start, "*\r\n", 0, second * kMicros + lag + kCharMicros);
     },
     1},
    // The mark ends the line and arrives on the second; a measured mark
    // before any echo of the call cannot be this call's, so the set is on
    // the second line.
    {"nist", "COM1:1200,n,8,1,rs,cs,ds,asc", 2024, 6, 28, nistLine,
     [](std::int64_t s) {
         std::string line = nistLine(s);
         line[13] = static_cast<char>(line[13] ^ 1);  // the day no longer the MJD's
         return line;
     },
     [](testing::ScriptPort& port, std::int64_t start, std::int64_t second, const std::string& text) {
         sendTimed(port, start, text + "\r\n", 49, second * kMicros);
     },
     2},
    // The second begins as the CR ends.
    {"ptb", "COM1:1200,n,8,1,rs,cs,ds,asc", 2027, 7, 7, [](std::int64_t s) { return ptbLineFor({s}, PtbFields{}); },
     [](std::int64_t s) {
         PtbFields f;
         f.text = "\x01";  // a control character in the text
         return ptbLineFor({s}, f);
     },
     [](testing::ScriptPort& port, std::int64_t start, std::int64_t second, const std::string& text) {
         sendTimed(port, start, text + "\r\n", 78, second * kMicros);
     },
     1},
};

class ServiceLineTimeSet : public ::testing::TestWithParam<LineRow> {
protected:
    // A world at start (UTC micros) with a scripted line of its own.
    void startAt(std::int64_t startMicros) {
        port_.reset();
        w_.emplace(startMicros, -2.5);
        port_.emplace(w_->time);
        start_ = startMicros;
    }
    // The row's line naming second (since the epoch), or the text given.
    void line(std::int64_t second, const LineRow& row, std::optional<std::string> text = std::nullopt) {
        row.send(*port_, start_, second, text ? *text : row.lineFor(second));
    }
    // Connected to the row's service with the computer clock 2.5 s slow,
    // for Eastern Daylight; runs the dialogue and the time set until the
    // call ends. Not automatic, the report waits for a key.
    Next call(bool automatic, testing::OwnParts own = {}) {
        w_->options.service = GetParam().service;
        own.port = &*port_;
        Program& p = w_->build(own);
        p.shell.trap.install();
        p.modem.open(GetParam().device);
        p.state.settings.timeStandardName = "Eastern Daylight";
        p.state.call.utcHourOffset = 20;
        p.state.call.timeSetMode = true;
        p.state.call.automaticMode = automatic;
        if (!automatic) w_->keys.when("Press any key to continue..", "x");
        return testing::timeSetFromTheDialogue(p);
    }
    std::string result() const { return w_->program->shell.ending.resultLine(); }
    // The second the accepted line names, since the epoch.
    std::int64_t acceptedSecond() const {
        const std::optional<TimeCode> code =
            findService(GetParam().service)->parse(w_->program->state.call.timeSignalLine);
        if (!code) return -1;
        const std::chrono::sys_days day = testing::kMjdEpoch + std::chrono::days{code->mjd};
        return std::chrono::sys_seconds{day}.time_since_epoch().count() + code->hour * 3600 + code->minute * 60 +
               code->second;
    }

    std::optional<SimWorld> w_;
    std::optional<testing::ScriptPort> port_;
    std::int64_t start_ = 0;
};

// The time is set a second before local midnight; the report waits out
// the line for two seconds, and the date set after it is the new day's.
TEST_P(ServiceLineTimeSet, LocalMidnightBetweenTimeAndDateSetsTheNewDay) {
    const LineRow& row = GetParam();
    // 03:59:59 UTC the next day is 23:59:59 Eastern Daylight on the row's day.
    const std::int64_t beforeMidnight = utcMicros(row.year, row.month, row.day + 1, 3, 59, 59) / kMicros;
    const std::int64_t first = beforeMidnight - (row.firstSetLine - 1);
    startAt((first - 2) * kMicros);
    for (std::int64_t s = first; s < first + 12; ++s) line(s, row);
    EXPECT_EQ(call(false), Next::StartupSequence);
    EXPECT_EQ(acceptedSecond(), beforeMidnight);
    EXPECT_EQ(w_->program->state.timeSet.values.timeText, "23:59:59");
    char nextDay[40];
    std::snprintf(nextDay, sizeof nextDay, "%02d-%02d-%04d", row.month, row.day + 1, row.year);
    EXPECT_NE(result().find(nextDay), std::string::npos) << result();
    ClockDate d = w_->program->clock.date();
    EXPECT_EQ(d.month, row.month);
    EXPECT_EQ(d.day, row.day + 1);
    EXPECT_LT(w_->program->clock.timeOfDay(), 60.0);
}

// The time was set, the date is refused: the report names the clock's
// cause all the same.
TEST_P(ServiceLineTimeSet, ARefusedDateNamesTheClocksCause) {
    const LineRow& row = GetParam();
    const std::int64_t first = utcMicros(row.year, row.month, row.day, 15, 30, 40) / kMicros;
    startAt((first - 2) * kMicros);
    for (std::int64_t s = first; s < first + 12; ++s) line(s, row);
    // The computer clock takes the time and refuses every set after it.
    struct RefusingAfterTheTime : UtcClock {
        explicit RefusingAfterTheTime(VirtualClock& c) : clock(c) {}
        std::int64_t nowMicros() const override { return clock.nowMicros(); }
        int setMicros(std::int64_t utc) override { return sets++ == 0 ? clock.setMicros(utc) : EPERM; }
        VirtualClock& clock;
        int sets = 0;
    } refusing(w_->utc);
    bool shown = false;
    w_->keys.lookWhen("Press any key to continue..", [&] {
        shown = showsOnConsecutiveRows(w_->screen, {"Time or Date Formulation Failed due to incorrect data",
                                                    "Setting the clock needs root or CAP_SYS_TIME"});
    });
    EXPECT_EQ(call(false, {.clock = &refusing}), Next::StartupSequence);
    EXPECT_EQ(w_->utc.sets(), 1);
    EXPECT_TRUE(shown) << testing::screenText(w_->screen);
    EXPECT_EQ(result(), "clock not set: time or date formulation failed (Setting the clock needs root or CAP_SYS_TIME)");
}

// A damaged line, and before it one of another service, are read past for
// the next good line.
TEST_P(ServiceLineTimeSet, ADamagedLineIsReadPast) {
    const LineRow& row = GetParam();
    const std::int64_t first = utcMicros(row.year, row.month, row.day, 12, 0, 1) / kMicros;
    startAt((first - 2) * kMicros);
    // The row before in the table (the last before the first).
    std::size_t at = 0;
    while (std::string(kLines[at].service) != row.service) ++at;
    const LineRow& other = kLines[(at + std::size(kLines) - 1) % std::size(kLines)];
    port_->at(0.2, other.lineFor(first - 1) + "\r\n");
    line(first, row, row.damagedFor(first));
    for (std::int64_t s = first + 1; s < first + 12; ++s) line(s, row);
    EXPECT_EQ(call(true), Next::End);
    EXPECT_EQ(w_->utc.sets(), 2);
    EXPECT_EQ(acceptedSecond(), first + row.firstSetLine);
    EXPECT_NEAR(static_cast<double>(w_->utc.offsetMicros()), 0.0, 100.0);
    char set[64];
    std::snprintf(set, sizeof set, "clock set to 08:00:%02d %02d-%02d-%04d", 1 + row.firstSetLine, row.month, row.day,
                  row.year);
    EXPECT_EQ(result().rfind(set, 0), 0u) << result();
}

// Calling one service but reaching another sets nothing, and marks that
// are not the service's own go unanswered.
TEST_P(ServiceLineTimeSet, AnotherServicesLinesAreNotTimeLines) {
    const LineRow& row = GetParam();
    for (const LineRow& other : kLines) {
        if (std::string(other.service) == row.service) continue;
        const std::int64_t first = utcMicros(other.year, other.month, other.day, 15, 30, 1) / kMicros;
        startAt((first - 2) * kMicros);
        for (std::int64_t s = first; s < first + 25; ++s) other.send(*port_, start_, s, other.lineFor(s));
        EXPECT_EQ(call(true), Next::TimeSignalNotReceived) << other.service;
        EXPECT_EQ(w_->utc.sets(), 0) << other.service;
        EXPECT_EQ(port_->sent.find_first_of("*#"), std::string::npos) << other.service << " marks echoed";
    }
}

INSTANTIATE_TEST_SUITE_P(Services, ServiceLineTimeSet, ::testing::ValuesIn(kLines),
                         [](const ::testing::TestParamInfo<LineRow>& i) { return std::string(i.param.service); });

// Each registered service has a row in both tables above.
TEST(ServiceTimeSet, EveryRegisteredServiceHasARow) {
    EXPECT_EQ(allServices().size(), std::size(kServices));
    for (const Service* s : allServices())
        EXPECT_TRUE(std::any_of(std::begin(kServices), std::end(kServices),
                                [&](const TimeSetRow& r) { return findService(r.service) == s; }))
            << s->name;
    EXPECT_EQ(allServices().size(), std::size(kLines));
    for (const Service* s : allServices())
        EXPECT_TRUE(std::any_of(std::begin(kLines), std::end(kLines),
                                [&](const LineRow& r) { return findService(r.service) == s; }))
            << s->name;
}

}  // namespace
}  // namespace synclok
