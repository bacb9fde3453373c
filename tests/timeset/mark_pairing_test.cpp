// Whole calls whose marks and lines do not belong together, and calls
// across a leap second. A mark counts only with its own line: the Naval
// Observatory's "*" closes the time line before it when that line ended
// less than a second before it and no other mark came between. A result
// after a leap second comes from the marks after it alone. What a user
// sees is checked against the simulated truth: the clock, the query's
// figure and what the daemon was handed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/recording_feed.h"
#include "support/regex.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

using testing::RecordingFeed;
using testing::SimWorld;
using testing::utcMicros;

using testing::resultOf;

constexpr double kSlow = -2.3;  // the computer clock, seconds from true time

// Of the service's seconds from the first on, only those whose index is a
// multiple of `kept` are sent: the others' marks and lines are lost.
std::function<void(SimWorld&)> keepOneIn(int kept) {
    return [kept](SimWorld& w) {
        for (int k = 1; k < 400; ++k)
            if (k % kept != 0) w.modem.faults.time.lostSeconds.push_back(k);
    };
}

// Of the service's seconds, those whose index leaves `rest` divided by
// `every` are lost.
std::function<void(SimWorld&)> loseOneIn(int every, int rest) {
    return [every, rest](SimWorld& w) {
        for (int k = 1; k < 400; ++k)
            if (k % every == rest) w.modem.faults.time.lostSeconds.push_back(k);
    };
}

enum class Mode { Set, Query, Feed };

// The Naval Observatory's line with marks or lines lost. Where every mark
// would close a line seconds older than its own, nothing is set, measured
// or fed; where some are lost, the rest are used and the skipped ones
// counted.
TEST(MarkPairing, AMarkCountsOnlyWithItsOwnLine) {
    const struct {
        const char* name;
        Mode mode;
        int samples;
        std::function<void(SimWorld&)> fault;
        int exit;
        const char* result;  // a pattern
    } cases[] = {
        // One second sent in three: each "*" came 3 s after the last line.
        {"one second in three, one mark", Mode::Set, 1, keepOneIn(3), 1, R"(^clock not set: Time Signal NOT Received$)"},
        {"one second in three, five marks", Mode::Set, 5, keepOneIn(3), 1, R"(^clock not set: Time Signal NOT Received$)"},
        {"one second in two, five marks", Mode::Set, 5, keepOneIn(2), 1, R"(^clock not set: Time Signal NOT Received$)"},
        {"one second in three, a query", Mode::Query, 5, keepOneIn(3), 1,
         R"(^offset not measured: Time Signal NOT Received$)"},
        {"one second in three, a feed", Mode::Feed, 5, keepOneIn(3), 1, R"(^not fed: Time Signal NOT Received$)"},
        // Every third second lost: the mark after each gap closes no line,
        // and the line before it had no mark; the others serve.
        {"every third second lost", Mode::Set, 5, loseOneIn(3, 2), 0,
         R"(^clock set to .* \(median of 5 marks, \d+ unpaired, spread \d\.\d\d ms\)$)"},
        {"every third second lost, a query", Mode::Query, 5, loseOneIn(3, 2), 0,
         R"(^offset \+2\.3\d{5} s \(median of 5 marks, \d+ unpaired, spread \d\.\d\d ms\): the clock is 2\.3\d\d s slow$)"},
        // One second lost: its line's mark and the mark's line, 2 skipped.
        {"one second lost", Mode::Set, 5, [](SimWorld& w) { w.modem.faults.time.lostSeconds = {3}; }, 0,
         R"(^clock set to .* \(median of 5 marks, 2 unpaired, spread \d\.\d\d ms\)$)"},
        {"one second lost, a feed", Mode::Feed, 5, [](SimWorld& w) { w.modem.faults.time.lostSeconds = {3}; }, 0,
         R"(^fed 5 samples to chronyd at /run/test\.sock, median offset \+2\.3\d{5} s \(median of 5 marks, 2 unpaired, )"},
        // A line that is not a mark between a time line and its "*": the
        // "*" closes nothing.
        {"a line between a line and its mark", Mode::Set, 5,
         [](SimWorld& w) { w.modem.faults.time.markOverrides = {"", "", "NOISE\r\n*"}; }, 0,
         R"(^clock set to .* \(median of 5 marks, 2 unpaired, spread \d\.\d\d ms\)$)"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        SimWorld w(utcMicros(1991, 6, 15, 15, 30, 0), kSlow);
        w.writeScriptFile();
        w.options.samples = k.samples;
        RecordingFeed feed;
        if (k.mode == Mode::Query) w.options.query = true;
        if (k.mode == Mode::Feed) {
            w.peers.feeds = {&feed};
            w.options.chronySock = "/run/test.sock";
        }
        k.fault(w);
        EXPECT_EQ(w.run(k.mode == Mode::Set ? "A" : ""), k.exit) << resultOf(w);
        EXPECT_TRUE(std::regex_search(resultOf(w), std::regex(k.result))) << resultOf(w);
        if (k.mode == Mode::Set && k.exit == 0) {
            EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), 0, 20'000);
        } else {
            EXPECT_EQ(w.utc.sets(), 0);
        }
        // Whatever went to the daemon is the truth: 2.3 s.
        if (k.exit != 0) {
            EXPECT_TRUE(feed.samples.empty());
        }
        for (const ReferenceSample& s : feed.samples) EXPECT_NEAR(s.offsetSeconds, 2.3, 0.020);
    }
}

// A leap second inside the call. The computer clock keeps none, so after
// an added second true UTC stands a second behind the world's count, and
// after one taken away a second ahead of it. Only the marks after the leap
// second give the result, and only when they are a majority of those asked
// for; a countdown from marks before it to the minute after it sets nothing.
TEST(LeapSeconds, OnlyTheMarksAfterItGiveTheResult) {
    struct Case {
        const char* name;
        const char* service;
        std::int64_t start;
        int samples;
        std::function<void(SimWorld&)> fault;
        int exit;
        const char* result;  // a pattern
        double truthAfter;   // true UTC minus the world's count after the leap second, seconds
    };
    const auto usnoLeap = [](SimWorld& w) { w.modem.faults.time.leapSecondAtMonthEnd = true; };
    // NIST's 40 ms line, and a second added at the month's end, announced
    // by the lines before it or not.
    const auto nistLine = [](SimWorld& w) { w.modem.faults.lineDelay = 40'000; };
    const auto nistLeap = [nistLine](bool announced) {
        return [nistLine, announced](SimWorld& w) {
            nistLine(w);
            w.modem.faults.nist.leapWarning = 1;
            w.modem.faults.nist.leapUnannounced = !announced;
        };
    };
    const auto ptbLeap = [](int sign) {
        return [sign](SimWorld& w) {
            w.modem.faults.lineDelay = 40'000;
            w.modem.faults.ptb.measuredDelayMicros = 40'000;
            w.modem.faults.ptb.leapSecond = sign;
        };
    };
    // The same with the zero-seconds setting on.
    const auto withCountdown = [](std::function<void(SimWorld&)> fault) {
        return [fault](SimWorld& w) {
            Settings s;
            s.countdownDelay = -1;
            w.writeScriptFile(s);
            fault(w);
        };
    };
    const Case cases[] = {
        // The Naval Observatory cannot announce it: its marks jump by a
        // whole second at the month's end.
        {"usno, one mark before, four after", "usno", utcMicros(2016, 12, 31, 23, 59, 39), 5, usnoLeap, 0,
         R"(^clock set to 20:00:0\d 12-31-2016 .* \(median of 4 marks, spread \d\.\d\d ms\)$)", -1},
        {"usno, three before, two after", "usno", utcMicros(2016, 12, 31, 23, 59, 37), 5, usnoLeap, 1,
         R"(^clock not set: too few marks after the leap second \(2 of 3 needed\)$)", -1},
        {"usno, eleven asked, one after", "usno", utcMicros(2016, 12, 31, 23, 59, 30), 11, usnoLeap, 1,
         R"(^clock not set: too few marks after the leap second \(1 of 6 needed\)$)", -1},
        // All five marks before it, the countdown to 00:00:00 after it.
        // Its lines cannot say whether one comes: the result says it may.
        {"usno, a countdown across it", "usno", utcMicros(2016, 12, 31, 23, 59, 30), 5, withCountdown(usnoLeap),
         1,
         R"(^clock not set: a leap second may fall between the marks and the set$)", -1},
        {"usno, one mark, a countdown across it", "usno", utcMicros(2016, 12, 31, 23, 59, 30), 1,
         withCountdown(usnoLeap), 1,
         R"(^clock not set: a leap second may fall between the marks and the set$)", -1},
        // A service that announces leap seconds and announced none: the
        // countdown into the new month sets the clock.
        {"nist, a countdown across a month's end without one", "nist", utcMicros(2024, 6, 30, 23, 59, 20), 1,
         withCountdown(nistLine), 0, R"(^clock set to 20:00:00 06-30-2024 )", 0},
        // NIST announces it and resets its flag on 23:59:60 itself.
        {"nist, one before, four after", "nist", utcMicros(2016, 12, 31, 23, 59, 36), 5, nistLeap(true), 0,
         R"(^clock set to 20:00:0\d 12-31-2016 .* \(median of 4 marks, spread \d\.\d\d ms\)$)", -1},
        {"nist, three before, two after", "nist", utcMicros(2016, 12, 31, 23, 59, 34), 5, nistLeap(true), 1,
         R"(^clock not set: too few marks after the leap second \(2 of 3 needed\)$)", -1},
        {"nist, ten asked, five after", "nist", utcMicros(2016, 12, 31, 23, 59, 32), 10, nistLeap(true), 1,
         R"(^clock not set: too few marks after the leap second \(5 of 6 needed\)$)", -1},
        // A 23:59:60 no line announced: the jump is damage.
        {"nist, not announced", "nist", utcMicros(2016, 12, 31, 23, 59, 34), 5, nistLeap(false), 1,
         R"(^clock not set: marks out of step with the seconds they name$)", -1},
        // PTB announces both kinds; its first mark comes 19 s after the start.
        {"ptb, one added, three before", "ptb", utcMicros(2027, 6, 30, 23, 59, 38), 5, ptbLeap(1), 1,
         R"(^clock not set: too few marks after the leap second \(2 of 3 needed\)$)", -1},
        {"ptb, one taken away, one before", "ptb", utcMicros(2027, 6, 30, 23, 59, 39), 5, ptbLeap(-1), 0,
         R"(^clock set to 20:00:0\d 06-30-2027 .* \(median of 4 marks, spread \d\.\d\d ms\)$)", 1},
        {"ptb, one taken away, four before", "ptb", utcMicros(2027, 6, 30, 23, 59, 36), 5, ptbLeap(-1), 1,
         R"(^clock not set: too few marks after the leap second \(1 of 3 needed\)$)", 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SimWorld w(k.start, kSlow);
        w.writeScriptFile();
        w.options.service = k.service;
        w.options.samples = k.samples;
        k.fault(w);
        EXPECT_EQ(w.run("A"), k.exit) << resultOf(w);
        EXPECT_TRUE(std::regex_search(resultOf(w), std::regex(k.result)))
            << resultOf(w) << " / " << w.program->state.call.timeSignalLine;
        if (k.exit == 0) {
            EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), k.truthAfter * 1e6, 20'000);
        } else {
            EXPECT_EQ(w.utc.sets(), 0);
        }
    }
}

// A run whose marks all came before a month's end and whose lines then
// went bad reads on for its spare lines, and would set the clock after
// midnight by an offset from before it: a second wrong when a leap second
// fell between. The set's moment is on its marks' side of a leap second
// they announced, or of any month's end on a service that cannot announce
// one; else nothing is set.
TEST(LeapSeconds, AMonthsEndBetweenTheMarksAndTheSetSetsNothing) {
    // Every time line sent from `cut` on with its first digit damaged.
    const auto damagedFrom = [](SimWorld& w, std::int64_t cut) {
        w.modem.mutateServiceSends([cut](ServiceSend s) {
            if (s.mark && s.earliest >= cut) {
                const std::size_t digit = s.bytes.find_first_of("0123456789", 3);
                if (digit != std::string::npos) s.bytes[digit] = 'X';
            }
            return std::vector<ServiceSend>{std::move(s)};
        });
    };
    // PTB's measured delay, so that its marks are on time.
    const auto ptbLeap = [](int sign) {
        return [sign](SimWorld& w) {
            w.modem.faults.ptb.measuredDelayMicros = 0;
            w.modem.faults.ptb.leapSecond = sign;
        };
    };
    const struct {
        const char* name;
        const char* service;
        std::int64_t start;
        int cut;  // seconds after the start, the lines from then on damaged: three marks come before
        std::function<void(SimWorld&)> leap;
        int exit;
        const char* result;  // a pattern
    } cases[] = {
        {"nist, a second added", "nist", utcMicros(2024, 6, 30, 23, 59, 32), 25,
         [](SimWorld& w) { w.modem.faults.nist.leapWarning = 1; }, 1, R"(^clock not set: leap second during the call$)"},
        {"ptb, a second added", "ptb", utcMicros(2027, 6, 30, 23, 59, 36), 21, ptbLeap(1), 1,
         R"(^clock not set: leap second during the call$)"},
        {"ptb, a second taken away", "ptb", utcMicros(2027, 6, 30, 23, 59, 36), 21, ptbLeap(-1), 1,
         R"(^clock not set: leap second during the call$)"},
        {"usno, a second added", "usno", utcMicros(2016, 12, 31, 23, 59, 35), 22,
         [](SimWorld& w) { w.modem.faults.time.leapSecondAtMonthEnd = true; }, 1,
         R"(^clock not set: a leap second may fall between the marks and the set$)"},
        // Nothing can fall between: the lines said none is coming, or the
        // set is in the marks' month.
        {"nist, none announced", "nist", utcMicros(2024, 6, 30, 23, 59, 32), 25, [](SimWorld&) {}, 0,
         R"(^clock set to .* \(median of 3 marks, spread \d\.\d\d ms\)$)"},
        {"ptb, none announced", "ptb", utcMicros(2027, 6, 30, 23, 59, 36), 21, ptbLeap(0), 0,
         R"(^clock set to .* \(median of 3 marks, spread \d\.\d\d ms\)$)"},
        {"usno, the middle of a month", "usno", utcMicros(2016, 12, 15, 23, 59, 35), 22, [](SimWorld&) {}, 0,
         R"(^clock set to .* \(median of 3 marks, \d+ unpaired, spread \d\.\d\d ms\)$)"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        SimWorld w(k.start, kSlow);
        w.writeScriptFile();
        w.options.service = k.service;
        w.options.samples = 5;
        k.leap(w);
        damagedFrom(w, k.start + k.cut * 1'000'000LL);
        EXPECT_EQ(w.run("A"), k.exit) << resultOf(w);
        EXPECT_TRUE(std::regex_search(resultOf(w), std::regex(k.result))) << resultOf(w);
        if (k.exit == 0) {
            EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), 0, 20'000);
        } else {
            EXPECT_EQ(w.utc.sets(), 0) << w.utc.offsetMicros();
        }
    }
}

}  // namespace
}  // namespace synclok
