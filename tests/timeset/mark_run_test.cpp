// Calls that take several marks on the Naval Observatory's line: across
// midnight, a damaged line, a query without a mark, a feed that stops, the
// guards around a step and late marks. What every service shares (a set
// at the median, the countdown, a query, a feed) is service_marks_test.cpp.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "flow/run.h"
#include "platform/runtime_error.h"
#include "support/held_port.h"
#include "support/recording_feed.h"
#include "support/regex.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

using testing::FakeSurroundings;
using testing::HeldPort;
using testing::RecordingFeed;
using testing::SimWorld;

using testing::resultOf;

// Local midnight (Eastern Daylight: 04:00 UTC) at the set, the line of the
// evening before: the step moves date and time together, and the date is
// not moved a second time.
TEST(SeveralMarks, WithTheCountdownAcrossMidnightTheDateIsSetOnce) {
    for (int startSecond : {5, 35}) {
        SimWorld w(testing::utcMicros(1991, 6, 15, 3, 59, startSecond), -2.3);
        Settings s;
        s.countdownDelay = -1;
        w.writeScriptFile(s);
        w.modem.faults.time.onTimeOffsetMicros = 1700;  // the real service's lag, which the set adds
        w.options.samples = 3;
        w.options.maxStepSeconds = 5;
        EXPECT_EQ(w.run("A"), 0) << startSecond;
        EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), 0, 20'000) << startSecond;
        EXPECT_NE(resultOf(w).find("00:00:00 06-15-1991 Eastern Daylight Time, correction +2.3000 s"), std::string::npos)
            << resultOf(w);
    }
}

// Marks that run across local midnight (Eastern Daylight: 04:00 UTC), set
// at the last one without a countdown: the report's time, its date and its
// day counts are those of that one moment, the new day's.
TEST(SeveralMarks, TheReportAcrossMidnightPairsTheTimeWithItsOwnDate) {
    SimWorld w(testing::utcMicros(1991, 6, 16, 3, 59, 35), -2.3);
    w.writeScriptFile();
    w.options.samples = 10;
    EXPECT_EQ(w.run("A"), 0);
    const std::string time = w.program->state.timeSet.values.timeText;
    ASSERT_EQ(time.substr(0, 6), "00:00:") << resultOf(w);
    EXPECT_TRUE(w.screen.contains("Adjusted USNO time is:   " + time));
    EXPECT_TRUE(w.screen.contains("Adjusted USN Date is: 06-16-1991"));
    EXPECT_TRUE(w.screen.contains("Computer date set to: 06-16-1991"));
    // The local day's counts: 16 June 1991 is MJD 48423, day 167.
    EXPECT_TRUE(w.screen.contains("Modified Julian Date is: 48423"));
    EXPECT_TRUE(w.screen.contains("Day of this year is:     167"));
    EXPECT_NE(resultOf(w).find(time + " 06-16-1991"), std::string::npos) << resultOf(w);
}

// A damaged line loses its mark only; the run still takes its count.
TEST(SeveralMarks, ADamagedLineIsDroppedNotUsed) {
    SimWorld w(testing::utcMicros(1991, 6, 15, 15, 30, 0), -2.3);
    w.writeScriptFile();
    w.options.samples = 5;
    w.modem.faults.time.badLines = {3};
    EXPECT_EQ(w.run("A"), 0);
    EXPECT_NE(resultOf(w).find("(median of 5 marks,"), std::string::npos) << resultOf(w);
    EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), 0, 20'000);
}

// The same column of every line a blank, as steady line noise leaves it:
// read as a shorter number, each line would name another second, all of
// them agreeing, and every set, measurement and sample would be that far
// wrong. Each line is damaged instead: nothing is set or fed, and the run
// fails as a call without a time line does.
TEST(SeveralMarks, TheSameColumnBlankInEveryLineSetsAndFeedsNothing) {
    // "48422 166 153045 UTC": the MJD's, the day's, the hour's, the
    // minute's and the second's first digits, and the last second digit.
    for (const std::size_t column : {0u, 6u, 10u, 12u, 14u, 15u}) {
        struct Mode {
            const char* what;
            int samples;
            bool feed;
        };
        for (const Mode& m : {Mode{"one mark", 1, false}, Mode{"five marks", 5, false}, Mode{"a feed", 5, true}}) {
            SCOPED_TRACE(std::string(m.what) + ", column " + std::to_string(column) + " blank");
            SimWorld w(testing::utcMicros(1991, 6, 15, 15, 30, 0), -2.3);
            w.writeScriptFile();
            w.modem.faults.time.blankedColumn = column;
            RecordingFeed feed;
            if (m.feed) {
                w.peers.feeds = {&feed};
                w.options.chronySock = "/run/test.sock";
            }
            w.options.samples = m.samples;
            w.options.maxStepSeconds = 1000;
            EXPECT_NE(w.run(m.feed ? "" : "A"), 0);
            EXPECT_EQ(w.utc.sets(), 0);
            EXPECT_TRUE(feed.samples.empty()) << feed.samples.size() << " samples fed";
            EXPECT_NE(resultOf(w).find("Time Signal NOT Received"), std::string::npos) << resultOf(w);
        }
    }
}

TEST(Query, NoMarkIsAFailure) {
    SimWorld w;
    w.writeScriptFile();
    w.options.query = true;
    w.modem.faults.time.silent = true;
    EXPECT_EQ(w.run(""), 1);
    EXPECT_EQ(w.utc.sets(), 0);
    // A query could never have set the clock: it says what it did not do.
    EXPECT_EQ(resultOf(w), "offset not measured: Time Signal NOT Received");
}

// A daemon that stops taking samples ends the run at the first one it
// refuses, with how many went through, and no redial: another call would
// meet the same daemon.
TEST(Feed, ADaemonThatStopsReadingEndsTheRunWithTheSamplesThatWentThrough) {
    struct Case {
        const char* what;
        bool refuse;
        std::optional<std::size_t> stopAfter;
        const char* result;
    };
    const Case cases[] = {
        {"stops after four", false, 4, "not fed: chronyd stopped reading at /run/test.sock after 4 of 10 samples"},
        {"refuses the first", true, std::nullopt,
         "not fed: chronyd not listening on /run/test.sock: Connection refused after 0 of 10 samples"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimWorld w;
        w.writeScriptFile();
        RecordingFeed feed;
        feed.refuse = c.refuse;
        feed.stopAfter = c.stopAfter;
        w.peers.feeds = {&feed};
        w.options.chronySock = "/run/test.sock";
        w.options.samples = 10;
        EXPECT_EQ(w.run("R"), 1);
        EXPECT_EQ(resultOf(w), c.result);
        EXPECT_TRUE(w.screen.contains(std::string(c.result).substr(0, 60))) << c.result;
        EXPECT_EQ(w.modem.sent().find("ATDT12027621594"), w.modem.sent().rfind("ATDT12027621594"));
    }
}

// An hour off: refused before the clock is touched, and not dialled again.
TEST(MaxStep, ALargerStepIsRefusedWithoutRedial) {
    for (int samples : {1, 3}) {
        SimWorld w(testing::utcMicros(1991, 6, 15, 15, 30, 0), -3600);
        w.writeScriptFile();
        w.modem.faults.time.onTimeOffsetMicros = 1700;  // the real service's lag, which the set adds
        w.options.maxStepSeconds = 1000;
        w.options.samples = samples;
        EXPECT_EQ(w.run("A R"), 1) << samples;
        EXPECT_EQ(w.utc.sets(), 0) << samples;
        // The whole step the set would make, its fraction of a second included.
        EXPECT_EQ(resultOf(w), "clock not set: correction +3600.0000 s exceeds --max-step=1000") << samples;
        EXPECT_TRUE(w.screen.contains("exceeds --max-step=1000")) << samples;
        EXPECT_EQ(w.modem.sent().find("ATDT12027621594"), w.modem.sent().rfind("ATDT12027621594")) << samples;
    }
}

TEST(MaxStep, ASmallerStepIsMade) {
    SimWorld w(testing::utcMicros(1991, 6, 15, 15, 30, 0), -2.3);
    w.writeScriptFile();
    w.options.maxStepSeconds = 1000;
    EXPECT_EQ(w.run("A"), 0);
    EXPECT_EQ(w.utc.sets(), 2);  // the time, then the date
}

// A daemon that keeps the clock is warned about before the step; the
// hardware clock follows a set only when asked.
TEST(ClockSurroundings, DaemonWarningAndHardwareClock) {
    const struct {
        bool disciplined, rtc;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& k : cases) {
        SimWorld w(testing::utcMicros(1991, 6, 15, 15, 30, 0), -2.3);
        w.writeScriptFile();
        FakeSurroundings around;
        around.disciplined = k.disciplined;
        w.peers.surroundings = &around;
        w.options.rtc = k.rtc;
        EXPECT_EQ(w.run("A"), 0);
        const bool warned = w.screen.contains("time daemon disciplines this clock");
        EXPECT_EQ(warned, k.disciplined);
        EXPECT_EQ(w.program->shell.ending.exitMessage.find("--chrony-sock") != std::string::npos, k.disciplined);
        ASSERT_EQ(around.rtcWrites.size(), k.rtc ? 1u : 0u);
        if (k.rtc) {
            EXPECT_NEAR(static_cast<double>(around.rtcWrites[0] - w.time.nowMicros()), 0, 5e6);
        }
    }
}

}  // namespace
}  // namespace synclok

namespace synclok {
namespace {

// Held for 30 ms across each mark's arrival: the Naval Observatory's marks
// are each read late, and put back by the time line behind them, so the
// offset stays true; NIST's and PTB's marks end their burst and cannot be
// put back.
TEST(LateMarks, AreFlaggedAndTheObservatorysArePutBack) {
    struct Case {
        const char* service;
        std::int64_t markPhase;  // where in the second the mark comes in
        double offset;  // the mark held 15 ms past its arrival and not put back shows 15 ms less
        // NIST's mark ends its burst: nothing bounds a late read, so its
        // marks are not weighed and nothing is fed.
        const char* result;
    };
    const Case cases[] = {{"", 10'033, 0.25, nullptr},
                          {"nist", 0, 0.235, "not fed: marks read late"},
                          // PTB's boundary, 50 ms before the second on an ideal line, ends its burst too.
                          {"ptb", 950'000, 0.235, "not fed: marks read late"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.service ? c.service : "observatory");
        SimWorld w(testing::utcMicros(1991, 6, 15, 15, 30, 0), -0.25);
        w.writeScriptFile();
        w.options.service = c.service;
        w.modem.faults.time.onTimeOffsetMicros = 1700;  // the real service's lag, which the set adds
        RecordingFeed feed;
        w.peers.feeds = {&feed};
        w.options.chronySock = "/run/test.sock";
        w.options.samples = 5;
        HeldPort port(w.modem, w.time);
        port.hold(c.markPhase - 15'000, 30'000, kMicros);
        SimLoop loop(w.time, w.screen, port, w.keys);
        w.options.commandLine = "";
        Program& p = w.build({&port, &loop});
        synclok::run(p);
        if (c.result) {
            EXPECT_EQ(p.shell.ending.resultLine(), c.result);
            EXPECT_TRUE(feed.samples.empty());
            continue;
        }
        ASSERT_GE(feed.samples.size(), 1u) << p.shell.ending.resultLine();
        for (const ReferenceSample& s : feed.samples) EXPECT_NEAR(s.offsetSeconds, c.offset, 0.000'01) << p.shell.ending.resultLine();
    }
}

}  // namespace
}  // namespace synclok

namespace synclok {
namespace {

// Where each service's mark comes in, in the world's second, and the
// single-mark set of the same call with no stall, for its moment.
struct SingleMarkCase {
    const char* service;
    std::int64_t markPhase;
    int countdownDelay;
    std::int64_t lineDelay;  // PTB's assumed 50 ms: the line its boundary is on time over
};

const SingleMarkCase kSingleMarkServices[] = {
    {"", 10'033, 0, 0}, {"", 10'033, -1, 0}, {"nist", 0, 0, 0}, {"ptb", 0, 0, 50'000}};

// An unattended single-mark set of the case's service, on a computer clock
// 2.3 s slow, over an ideal line.
struct SingleMarkWorld : SimWorld {
    explicit SingleMarkWorld(const SingleMarkCase& c) : SimWorld(testing::utcMicros(1991, 6, 15, 15, 30, 0), -2.3) {
        Settings s;
        s.countdownDelay = static_cast<std::int16_t>(c.countdownDelay);
        writeScriptFile(s);
        options.service = c.service;
        modem.faults.time.onTimeOffsetMicros = 1700;
        modem.faults.lineDelay = c.lineDelay;
        options.commandLine = "A";
    }
};

// The countdown waits for the same mark and sets at the minute after it:
// the mark's moment is that of the set without the countdown.
std::int64_t unstalledMarkSetAt(SingleMarkCase c) {
    c.countdownDelay = 0;
    SingleMarkWorld w(c);
    EXPECT_EQ(w.run("A"), 0);
    return w.utc.lastSetAtWorld();
}

// A single mark whose read was stalled is used only when the bytes behind
// it put it back to within a millisecond; else the set reads on and takes
// the next mark its burst does bound. Either way the clock is set to the
// truth, to the millisecond, and never from a stalled read's guess.
TEST(LateMarks, ASingleMarkSetTakesTheNextMarkReadInTime) {
    const std::int64_t stalls[] = {10'000, 100'000, 1'000'000, 5'000'000};
    for (const SingleMarkCase& c : kSingleMarkServices) {
        // The mark the unstalled set was made at.
        const std::int64_t markAt = unstalledMarkSetAt(c) / kMicros * kMicros + c.markPhase;
        for (const std::int64_t stall : stalls) {
            SCOPED_TRACE(std::string(*c.service ? c.service : "observatory") + (c.countdownDelay ? " countdown" : "") +
                         ", stalled " + std::to_string(stall) + " us");
            SingleMarkWorld w(c);
            HeldPort port(w.modem, w.time);
            port.hold(markAt - 5'000, stall);
            SimLoop loop(w.time, w.screen, port, w.keys);
            Program& p = w.build({&port, &loop});
            EXPECT_EQ(synclok::run(p), 0) << p.shell.ending.resultLine();
            EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), 0, 1'000);
            // Past a character time the stalled mark cannot be put back: the
            // set came from a mark after the stall.
            if (stall >= 100'000 && c.countdownDelay == 0) {
                EXPECT_GE(w.utc.lastSetAtWorld(), markAt - 5'000 + stall);
            }
            EXPECT_EQ(p.shell.ending.exitMessage.find("may be up to"), std::string::npos) << p.shell.ending.exitMessage;
        }
    }
}

// Every mark of the call held 30 ms across its arrival, so none is bounded:
// nothing is set, the notice of a time signal not received says why, and
// an unattended run ends on that cause.
TEST(LateMarks, ASingleMarkSetWithEveryMarkReadLateSetsNothing) {
    for (const SingleMarkCase& c : kSingleMarkServices) {
        SCOPED_TRACE(std::string(*c.service ? c.service : "observatory") + (c.countdownDelay ? " countdown" : ""));
        SingleMarkWorld w(c);
        HeldPort port(w.modem, w.time);
        port.hold(c.markPhase - 15'000, 30'000, kMicros);
        SimLoop loop(w.time, w.screen, port, w.keys);
        Program& p = w.build({&port, &loop});
        EXPECT_EQ(synclok::run(p), 1);
        EXPECT_EQ(p.shell.ending.resultLine(), "clock not set: marks read late");
        EXPECT_EQ(w.utc.sets(), 0);
        EXPECT_TRUE(w.screen.contains("Time Signal NOT Received"));
        EXPECT_TRUE(w.screen.contains("marks read late"));
    }
}

}  // namespace
}  // namespace synclok
