// Whole calls on the simulated platform whose marks are not all good: a
// bad first mark, a bad mark in the middle, a service whose time runs
// away, a late measured mark, a call that ends early (a leap second inside
// the run: mark_pairing_test.cpp). Each is judged as a run, and what a user sees is the
// result line, the clock and what the daemon was handed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/sim_service.h"
#include "timeset/sample_release.h"
#include "support/recording_feed.h"
#include "support/regex.h"
#include "support/screen_text.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

using testing::SimWorld;
using testing::utcMicros;

using testing::resultOf;

// A feed that keeps, with each sample, the world time it was sent at and
// whether the call was still on then, and may have one slot, as the SHM
// segment has.
class TimedFeed final : public ReferenceFeed {
public:
    TimedFeed(const FakeTime& time, std::int64_t spacing, const SerialPort* line = nullptr)
        : time_(time), spacing_(spacing), line_(line) {}
    std::string name() const override { return "chronyd at /run/test.sock"; }
    void deliver(const ReferenceSample& s) override {
        samples.push_back(s);
        sentAt.push_back(time_.nowMicros());
        if (line_ && line_->isOpen()) ++sentDuringTheCall;
    }
    std::int64_t leastSpacingMicros() const override { return spacing_; }
    std::vector<ReferenceSample> samples;
    std::vector<std::int64_t> sentAt;
    int sentDuringTheCall = 0;

private:
    const FakeTime& time_;
    std::int64_t spacing_;
    const SerialPort* line_;
};

constexpr double kSlow = -2.3;  // the computer clock, seconds from true time

// The time lines from line from on name a second 2 s further on each time.
void runAwayLines(SimWorld& w, int lines, int from = 0) {
    const std::int64_t first = utcMicros(1991, 6, 15, 15, 30, 20) / kMicros;
    for (int k = 0; k < lines; ++k)
        w.modem.faults.time.lineOverrides.push_back(k < from ? "" : timeLineFor(first + 2 * k));
}

// The line delay for one burst only: the mark of the run's first second
// reaches the program 0.6 s late, as after a stall.
void stallFirstMark(SimWorld& w) {
    w.keys.lookWhen(" UTC", [&w] { w.modem.faults.lineDelay = 600'000; });
    w.keys.look(1.2, [&w] { w.modem.faults.lineDelay = 0; });
}

// Sets with several marks on the Naval Observatory's line: which marks
// make the result, or that there is none.
TEST(MarkJudgement, ASetTakesTheMarksThatAgree) {
    const struct {
        const char* name;
        int samples;
        std::function<void(SimWorld&)> fault;
        int exit;
        const char* result;  // a pattern
        bool set;
    } cases[] = {
        // A line that names another second than its mark's arrival says
        // is damage, however many marks agree beside it.
        {"a first mark an hour off", 5, [](SimWorld& w) { w.modem.faults.time.wrongLines = {0}; }, 1,
         R"(^clock not set: marks out of step with the seconds they name$)", false},
        // The stalled mark came too long after its line to close it: it
        // and its line are skipped, and the run reads on for five.
        {"a first mark read 0.6 s late", 5, stallFirstMark, 0,
         R"(^clock set to .* correction \+2\.\d{4} s \(median of 5 marks, 2 unpaired, spread \d\.\d\d ms\)$)",
         true},
        {"a mark in the middle a second off", 9,
         [](SimWorld& w) {
             w.modem.faults.time.wrongLines = {4};
             w.modem.faults.time.wrongBySeconds = 1;
         },
         1, R"(^clock not set: marks out of step with the seconds they name$)", false},
        {"a line repeated", 5,
         [](SimWorld& w) {
             const std::int64_t first = utcMicros(1991, 6, 15, 15, 30, 20) / kMicros;
             w.modem.faults.time.lineOverrides = {"", "", "", timeLineFor(first + 2), timeLineFor(first + 2)};
         },
         1, R"(^clock not set: marks out of step with the seconds they name$)", false},
        {"marks that step 2 s a second", 5, [](SimWorld& w) { runAwayLines(w, 40); }, 1,
         R"(^clock not set: marks out of step with the seconds they name$)", false},
        {"4 of 9 in step", 9, [](SimWorld& w) { runAwayLines(w, 40, 4); }, 1,
         R"(^clock not set: marks out of step with the seconds they name$)", false},
        // Three marks, then the carrier drops: no majority of ten.
        {"a call that ends early", 10, [](SimWorld& w) { w.modem.faults.carrierLostAfter = 3'000'000 + 4'500'000; },
         1, R"(^clock not set: )", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        SimWorld w(utcMicros(1991, 6, 15, 15, 30, 0), kSlow);
        w.writeScriptFile();
        w.options.samples = k.samples;
        k.fault(w);
        EXPECT_EQ(w.run("A"), k.exit);
        EXPECT_TRUE(std::regex_search(resultOf(w), std::regex(k.result))) << resultOf(w);
        EXPECT_EQ(w.utc.sets(), k.set ? 2 : 0);
        if (k.set) {
            EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), 0, 20'000);
        }
    }
}

// A query says the same in its own words.
TEST(MarkJudgement, AQueryOnMarksOutOfStepMeasuresNothing) {
    SimWorld w(utcMicros(1991, 6, 15, 15, 30, 0), kSlow);
    w.writeScriptFile();
    w.options.query = true;
    w.options.samples = 9;
    runAwayLines(w, 40, 4);
    EXPECT_EQ(w.run(""), 1);
    EXPECT_EQ(resultOf(w), "offset not measured: marks out of step with the seconds they name");
    EXPECT_TRUE(w.screen.contains("offset not measured: marks out of step with the seconds they name"));
    EXPECT_FALSE(w.program->state.timeSet.measured);
}

// A daemon gets nothing before the run's verdict: the marks are all in and
// the call is over first. Then it gets the agreeing marks' samples and no
// other, in mark order, and a feed with one slot a second apart at least.
// Marks that agree with the two after them and that the run then outvotes
// never reach it, nor does anything of a run without a majority.
TEST(MarkJudgement, AFeedGetsOnlyTheVerdictsSamplesAfterIt) {
    const auto wrong = [](std::vector<int> lines) {
        return [lines](SimWorld& w) {
            w.modem.faults.time.wrongLines = lines;
            w.modem.faults.time.wrongBySeconds = 1;
        };
    };
    const struct {
        const char* name;
        std::function<void(SimWorld&)> fault;
        std::int64_t spacing;
        std::size_t sent;
        const char* result;
    } cases[] = {
        {"good marks, a socket", [](SimWorld&) {}, 0, 10,
         R"(^fed 10 samples to chronyd at /run/test\.sock, median offset \+2\.30\d{4} s \(median of 10 marks, spread \d\.\d\d ms\)$)"},
        {"good marks, one slot", [](SimWorld&) {}, 1'000'000, 10, R"(^fed 10 samples to )"},
        // Marks out of step are damage: nothing is fed, before the verdict
        // or after it.
        {"a first mark an hour off", [](SimWorld& w) { w.modem.faults.time.wrongLines = {0}; }, 0, 0,
         R"(^not fed: marks out of step with the seconds they name$)"},
        // The stalled mark closes no line: it and its line are skipped.
        {"a first mark read 0.6 s late, one slot", stallFirstMark, 1'000'000, 10,
         R"(^fed 10 samples to .*\(median of 10 marks, 2 unpaired, )"},
        {"a mark in the middle an hour off", [](SimWorld& w) { w.modem.faults.time.wrongLines = {5}; }, 1'000'000, 0,
         R"(^not fed: marks out of step with the seconds they name$)"},
        // Every other mark a second off, each agreeing with the two bad
        // ones after it: the samples confirmed early never went out.
        {"bad marks among good ones", wrong({1, 3, 5}), 0, 0, R"(^not fed: marks out of step with the seconds they name$)"},
        {"bad marks among good ones, one slot", wrong({1, 3, 5}), 1'000'000, 0, R"(^not fed: marks out of step )"},
        // The first three agree among themselves, and were sent at once before.
        {"the first three outvoted", wrong({0, 1, 2}), 0, 0, R"(^not fed: marks out of step with the seconds they name$)"},
        {"alternating good and bad marks", wrong({1, 3, 5, 7, 9}), 0, 0,
         R"(^not fed: marks out of step with the seconds they name$)"},
        {"marks that step 2 s a second", [](SimWorld& w) { runAwayLines(w, 40); }, 0, 0,
         R"(^not fed: marks out of step with the seconds they name$)"},
        // Three marks, then the carrier drops: no verdict, nothing sent.
        {"a call that ends early", [](SimWorld& w) { w.modem.faults.carrierLostAfter = 3'000'000 + 4'500'000; }, 0,
         0, R"(Time Signal NOT Received)"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        SimWorld w(utcMicros(1991, 6, 15, 15, 30, 0), kSlow);
        w.writeScriptFile();
        TimedFeed feed(w.time, k.spacing, &w.port);
        w.peers.feeds = {&feed};
        w.options.chronySock = "/run/test.sock";
        w.options.samples = 10;
        k.fault(w);
        w.run("");
        EXPECT_TRUE(std::regex_search(resultOf(w), std::regex(k.result))) << resultOf(w);
        EXPECT_EQ(feed.sentDuringTheCall, 0);
        EXPECT_EQ(feed.samples.size(), k.sent);
        if (feed.samples.size() != k.sent) continue;
        for (std::size_t i = 0; i < feed.samples.size(); ++i) {
            EXPECT_NEAR(feed.samples[i].offsetSeconds, 2.3, 0.020) << i;
            // The computer clock runs at the world's rate, kSlow behind it.
            const std::int64_t moment = feed.samples[i].systemMicros - static_cast<std::int64_t>(kSlow * 1e6);
            EXPECT_LE(feed.sentAt[i] - moment, kOldestSampleMicros) << i;
            EXPECT_GE(feed.sentAt[i], moment) << i;
            if (i > 0) {
                EXPECT_GT(feed.samples[i].systemMicros, feed.samples[i - 1].systemMicros) << i;
                EXPECT_GE(feed.sentAt[i] - feed.sentAt[i - 1], k.spacing) << i;
            }
        }
    }
}

// A NIST call over a 40 ms line on a computer clock 2.5 s slow.
struct NistWorld : SimWorld {
    explicit NistWorld(std::int64_t start = utcMicros(2024, 6, 28, 15, 30, 0)) : SimWorld(start, -2.5) {
        writeScriptFile();
        options.service = "nist";
        modem.faults.lineDelay = 40'000;
    }
};

// A service that measures the line late: the marks on the default advance
// before its first "#" are set aside, and the result is the measured
// marks' alone; a feed gets those six and none of the others.
TEST(MarkJudgement, ALateMeasuredMarkSetsTheAssumedOnesAside) {
    NistWorld w;
    w.modem.faults.nist.ignoredEchoes = 13;
    TimedFeed feed(w.time, 0);
    w.peers.feeds = {&feed};
    w.options.chronySock = "/run/test.sock";
    w.options.samples = 6;
    ASSERT_EQ(w.run(""), 0);
    EXPECT_TRUE(std::regex_search(
        resultOf(w), std::regex(R"(^fed 6 samples to chronyd at /run/test\.sock, median offset \+2\.500\d{3} s \(median of 6 marks, spread \d\.\d\d ms\)$)")))
        << resultOf(w);
    ASSERT_EQ(feed.samples.size(), 6u);
    // The measured marks, 2.5 s to the microsecond's worth.
    for (std::size_t i = 0; i < feed.samples.size(); ++i) EXPECT_NEAR(feed.samples[i].offsetSeconds, 2.5, 0.0005) << i;
}

}  // namespace
}  // namespace synclok
