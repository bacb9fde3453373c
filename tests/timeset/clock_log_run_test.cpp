// Whole time sets with a clock-set log (--clock-log) on fake time: the
// correction the run prints is the step the clock took, whatever the log's
// writes cost, and a log that cannot be written fails the run, not the set.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "flow/run.h"
#include "flow/run_output.h"
#include "platform/clock_set_log.h"
#include "support/regex.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

using testing::SimWorld;

// The log's lines as written, each write taking costMicros of the world's
// time, as a slow disk does; or failing with an errno.
class SlowLines final : public LogLines {
public:
    SlowLines(FakeTime& time, std::int64_t costMicros, std::vector<std::string>& lines)
        : time_(time), cost_(costMicros), lines_(lines) {}
    int append(std::string_view line) override {
        time_.advanceBy(cost_);
        if (failWith) return *failWith;
        lines_.emplace_back(line);
        return 0;
    }
    std::optional<int> failWith;

private:
    FakeTime& time_;
    std::int64_t cost_;
    std::vector<std::string>& lines_;
};

// NEW_US - BEFORE_US of every line: the whole step the log saw.
double loggedStepSeconds(const std::vector<std::string>& lines) {
    long long sum = 0;
    for (const std::string& line : lines) {
        long long newUs = 0, realUs = 0, beforeUs = 0, monotonicNs = 0;
        EXPECT_EQ(std::sscanf(line.c_str(), "%lld %lld %lld %lld", &newUs, &realUs, &beforeUs, &monotonicNs), 4)
            << line;
        sum += newUs - beforeUs;
    }
    return static_cast<double>(sum) / 1e6;
}

double printedCorrection(const std::string& result) {
    std::smatch m;
    if (!std::regex_search(result, m, std::regex(R"(correction ([+-]\d+\.\d{4}) s)"))) {
        ADD_FAILURE() << "no correction in: " << result;
        return NAN;
    }
    return std::stod(m[1]);
}

struct RunCase {
    const char* what;
    int samples;  // 0: the single mark of A
};
const RunCase kRuns[] = {{"one mark", 0}, {"five marks", 5}};

// A computer clock 0.2495 s slow and a log whose every write takes 20 ms:
// the step is still +0.2495 s, and the result line says so.
TEST(ClockLogRun, TheCorrectionIsTheStepTheClockTookHoweverSlowTheLog) {
    for (const RunCase& c : kRuns) {
        SCOPED_TRACE(c.what);
        SimWorld w(testing::utcMicros(1991, 6, 15, 15, 30, 0), -0.2495);
        w.writeScriptFile();
        w.options.samples = c.samples;
        std::vector<std::string> lines;
        ClockSetLog log(w.utc, std::make_unique<SlowLines>(w.time, 20'000, lines), "sets.log");
        w.options.commandLine = "A";
        w.build({.clock = &log});
        EXPECT_EQ(run(*w.program), 0);
        ASSERT_EQ(lines.size(), 2u);  // the time, then the date
        const std::string result = w.program->shell.ending.resultLine();
        EXPECT_NEAR(printedCorrection(result), loggedStepSeconds(lines), 0.00005) << result;
        EXPECT_NEAR(printedCorrection(result), 0.2495, 0.02) << result;
        EXPECT_NEAR(w.program->state.timeSet.correctionSeconds, loggedStepSeconds(lines), 1e-6);
    }
}

// A full disk under the log: the clock is set all the same, and the run
// says what the log missed and fails.
TEST(ClockLogRun, ALogThatCannotBeWrittenLeavesTheClockSetAndFailsTheRun) {
    for (const RunCase& c : kRuns) {
        SCOPED_TRACE(c.what);
        SimWorld w(testing::utcMicros(1991, 6, 15, 15, 30, 0), -2.3);
        w.writeScriptFile();
        w.options.samples = c.samples;
        std::vector<std::string> lines;
        auto lost = std::make_unique<SlowLines>(w.time, 0, lines);
        lost->failWith = ENOSPC;
        ClockSetLog log(w.utc, std::move(lost), "/var/log/synclok.sets");
        w.options.commandLine = "A";
        w.build({.clock = &log});
        const int status = run(*w.program);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(w.utc.sets(), 2);
        EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), 0, 20'000);
        EXPECT_EQ(log.failure(), "/var/log/synclok.sets: No space left on device");

        // What main makes of it.
        RunEnding& ending = w.program->shell.ending;
        EXPECT_EQ(noteClockLogNotWritten(ending, status, true, log.failure()), 1);
        EXPECT_TRUE(std::regex_match(
            ending.resultLine(),
            std::regex(R"(clock set to \d\d:\d\d:\d\d 06-15-1991 Eastern Daylight Time, correction \+2\.\d{4} s.*; clock log not written: /var/log/synclok\.sets: No space left on device)")))
            << ending.resultLine();
        EXPECT_EQ(runOutput(ending, true, false).out, ending.resultLine() + "\n");
        EXPECT_NE(runOutput(ending, true, true).out.find(
                      R"("error":"clock log not written: /var/log/synclok.sets: No space left on device")"),
                  std::string::npos);
    }
}

RunResult setResult() {
    RunResult r;
    r.outcome = RunOutcome::Set;
    r.setTo = "x";
    r.correctionSeconds = 1.0;
    return r;
}

TEST(ClockLogRun, AMissedLineIsNeverSilent) {
    struct Case {
        const char* what;
        bool automatic;
        int status;
        bool set;
        int wantStatus;
        std::string wantResult;
        std::string wantMessage;
    };
    const Case cases[] = {
        {"unattended set", true, 0, true, 1, "clock set to x, correction +1.0000 s; clock log not written: L: R", ""},
        {"interactive set", false, 0, true, 1, "clock set to x, correction +1.0000 s",
         "synclok: clock log not written: L: R"},
        {"a run that failed already keeps its status", true, 130, false, 130, "",
         "synclok: clock log not written: L: R"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunEnding ending;
        if (c.set) ending.result = setResult();
        EXPECT_EQ(noteClockLogNotWritten(ending, c.status, c.automatic, "L: R"), c.wantStatus);
        EXPECT_EQ(ending.resultLine(), c.wantResult);
        EXPECT_EQ(ending.exitMessage, c.wantMessage);
    }
    RunEnding untouched;
    untouched.result = setResult();
    EXPECT_EQ(noteClockLogNotWritten(untouched, 0, true, ""), 0);
    EXPECT_EQ(untouched.resultLine(), "clock set to x, correction +1.0000 s");
}

}  // namespace
}  // namespace synclok
