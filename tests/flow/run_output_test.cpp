// What a finished run leaves on standard output and standard error, and
// the JSON form of its result.
#include "flow/run_output.h"

#include <gtest/gtest.h>

#include "support/json_object.h"

namespace synclok {
namespace {

using testing::JsonType;
using testing::readJsonObject;

RunResult setResult() {
    RunResult r;
    r.outcome = RunOutcome::Set;
    r.service = "usno";
    r.correctionSeconds = 2.3167;
    r.offsetSeconds = 2.3167;
    r.marks = r.marksUsed = 1;
    r.setTo = "11:30:45 06-15-1991 Eastern Daylight Time";
    return r;
}

RunResult failedResult(const char* cause) {
    RunResult r;
    r.outcome = RunOutcome::Failed;
    r.error = cause;
    return r;
}

TEST(RunOutput, WhatWasDoneOnStandardOutputWhyNotOnStandardError) {
    const std::string set = "clock set to 11:30:45 06-15-1991 Eastern Daylight Time, correction +2.3167 s";
    const std::string notSet = "clock not set: time or date formulation failed";
    struct Case {
        const char* what;
        bool automatic;
        RunResult result;
        std::string exitMessage;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"automatic, set", true, setResult(), "", set + "\n", ""},
        {"automatic, not set", true, failedResult("time or date formulation failed"), "", "", notSet + "\n"},
        {"automatic, no time set reached", true, {}, "", "", ""},
        {"interactive, set", false, setResult(), "", "", ""},
        {"interactive, not set", false, failedResult("time or date formulation failed"), "", "", ""},
        {"ending message", false, {}, "synclok: error 57", "", "synclok: error 57\n"},
        {"ending message and result", true, failedResult("time or date formulation failed"), "synclok: error 57",
         "", "synclok: error 57\n" + notSet + "\n"},
    };
    for (const auto& c : cases) {
        RunEnding ending;
        ending.result = c.result;
        ending.exitMessage = c.exitMessage;
        const RunOutput output = runOutput(ending, c.automatic, false);
        EXPECT_EQ(output.out, c.out) << c.what;
        EXPECT_EQ(output.err, c.err) << c.what;
    }
}

// With --json standard output is the object alone, whatever the outcome;
// the line a person reads goes to standard error.
TEST(RunOutput, WithJsonStandardOutputIsTheObjectAlone) {
    for (const RunResult& r : {setResult(), failedResult("Unable to Complete Call"), RunResult{}}) {
        RunEnding ending;
        ending.result = r;
        const RunOutput output = runOutput(ending, true, true);
        EXPECT_TRUE(readJsonObject(output.out)) << output.out;
        EXPECT_EQ(output.err, ending.resultLine().empty() ? "" : ending.resultLine() + "\n");
    }
}

TEST(RunOutput, TheJsonOfASetHasEveryFieldWithItsValue) {
    RunResult r = setResult();
    r.utcMicros = 676'999'845'000'000 + 1'500;  // 1991-06-15T15:30:45.0015Z
    r.lineDelaySeconds = 0.04;
    EXPECT_EQ(resultJson(r),
              "{\"result\":\"set\",\"service\":\"usno\",\"offset_s\":2.316700,\"correction_s\":2.316700,"
              "\"marks\":1,\"marks_used\":1,\"spread_ms\":null,\"calibrated\":null,\"line_delay_s\":0.040000,"
              "\"local_time_checked\":null,\"utc\":\"1991-06-15T15:30:45.001Z\",\"samples_sent\":null,\"samples_too_old\":null,"
              "\"error\":null}\n");
    // A feed's counts: what went to the daemon, and what had grown too old.
    RunResult fed = setResult();
    fed.outcome = RunOutcome::Fed;
    fed.feeds = {{"SHM unit 2", 8, 2}};
    const std::string json = resultJson(fed);
    EXPECT_NE(json.find("\"samples_sent\":8,\"samples_too_old\":2,"), std::string::npos) << json;
}

// A cause is any text: quotes, backslashes and control bytes are escaped,
// and a run that ended without a result is a failed one with a cause.
TEST(RunOutput, TheJsonErrorIsAnyTextEscaped) {
    const auto error = [](const RunResult& r, const std::string& cause = {}) {
        const auto o = readJsonObject(resultJson(r, cause));
        if (!o) return std::string("not JSON");
        EXPECT_EQ(o->at("result").text, "failed");
        return o->at("error").type == JsonType::String ? o->at("error").text : "not a string";
    };
    EXPECT_EQ(error(failedResult("device disconnected: /dev/\"odd\\name\"\t")),
              "device disconnected: /dev/\"odd\\name\"\t");
    EXPECT_EQ(error(RunResult{}, "synclok: error 57"), "synclok: error 57");
    EXPECT_EQ(error(RunResult{}), "ended without a result");
}

}  // namespace
}  // namespace synclok
