// The JSON result of whole runs on the simulated platform: every field in
// every kind of run, each of the type it has there, null where it does not
// apply, and the exit status a script acts on.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "flow/run_output.h"
#include "support/json_object.h"
#include "support/recording_feed.h"
#include "support/regex.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

using testing::JsonObject;
using testing::JsonType;
using testing::RecordingFeed;
using testing::SimWorld;

constexpr JsonType S = JsonType::String, N = JsonType::Number, B = JsonType::Boolean, Z = JsonType::Null;

const char* const kFields[] = {"result",          "service",      "offset_s",           "correction_s", "marks",
                               "marks_used",      "spread_ms",    "calibrated",         "line_delay_s",
                               "local_time_checked", "utc",       "samples_sent",       "samples_too_old",
                               "error"};

struct JsonCase {
    const char* name;
    std::function<void(SimWorld&, RecordingFeed&)> setUp;
    const char* commandLine;
    int status;
    const char* result;
    JsonType types[14];  // in the order of kFields
    const char* line;    // how the result line begins
};

void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.name; }

class JsonResult : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonResult, HasEveryFieldOfItsType) {
    const JsonCase& k = GetParam();
    SimWorld w(testing::utcMicros(2024, 6, 28, 15, 30, 0), -2.5);
    w.writeScriptFile();
    RecordingFeed feed;
    k.setUp(w, feed);
    w.loop.setLimitSeconds(1800);
    EXPECT_EQ(w.run(k.commandLine), k.status);
    const RunOutput output = runOutput(w.program->shell.ending, true, true);
    const std::optional<JsonObject> o = testing::readJsonObject(output.out);
    ASSERT_TRUE(o) << output.out;
    EXPECT_EQ(o->size(), std::size(kFields)) << output.out;
    for (std::size_t i = 0; i < std::size(kFields); ++i) {
        ASSERT_TRUE(o->count(kFields[i])) << kFields[i];
        EXPECT_EQ(o->at(kFields[i]).type, k.types[i]) << kFields[i] << " in " << output.out;
    }
    EXPECT_EQ(o->at("result").text, k.result);
    EXPECT_EQ(o->at("service").text, w.options.service);
    if (o->at("utc").type == S) {
        // The second the (last) mark stands for, not when it was read.
        EXPECT_TRUE(std::regex_match(o->at("utc").text, std::regex(R"(2024-06-28T15:3\d:\d\d\.000Z)")))
            << o->at("utc").text;
    }
    // A clock 2.5 s slow, whatever the run made of it.
    for (const char* figure : {"offset_s", "correction_s"}) {
        if (o->at(figure).type == N) {
            EXPECT_NEAR(std::stod(o->at(figure).text), 2.5, 0.01) << figure;
        }
    }
    EXPECT_EQ(w.program->shell.ending.resultLine().rfind(k.line, 0), 0u) << w.program->shell.ending.resultLine();
}

using W = SimWorld;
using F = RecordingFeed;
const JsonCase kJsonCases[] = {
    {"SetFromOneMark", [](W&, F&) {}, "A", 0, "set", {S, S, N, N, N, N, Z, Z, N, Z, S, Z, Z, Z}, "clock set to "},
    {"SetFromFiveNistMarks",
     [](W& w, F&) {
         w.options.service = "nist";
         w.options.samples = 5;
     },
     "A", 0, "set", {S, S, N, N, N, N, N, B, N, Z, S, Z, Z, Z}, "clock set to "},
    {"Query", [](W& w, F&) { w.options.query = true; }, "", 0, "measured",
     {S, S, N, Z, N, N, N, Z, N, Z, S, Z, Z, Z}, "offset +2.5"},
    {"FeedFromNist",
     [](W& w, F& f) {
         w.options.service = "nist";
         w.options.chronySock = "/run/test.sock";
         w.options.samples = 3;
         w.peers.feeds = {&f};
     },
     "", 0, "fed", {S, S, N, Z, N, N, N, B, N, Z, S, N, N, Z}, "fed 3 samples to chronyd at /run/test.sock"},
    // PTB's lines go early by the delay it assumes, which this line has.
    {"SetFromPtb",
     [](W& w, F&) {
         w.options.service = "ptb";
         w.modem.faults.lineDelay = 50'000;
     },
     "A", 0, "set", {S, S, N, N, N, N, Z, B, N, B, S, Z, Z, Z}, "clock set to "},
    {"SetFromALaboratoryOfNoRow",
     [](W& w, F&) {
         w.options.service = "ptb";
         w.options.dialCommands = {"ATDT0099912345"};
         w.modem.faults.lineDelay = 50'000;
     },
     "A", 0, "set", {S, S, N, N, N, N, Z, B, N, B, S, Z, Z, Z}, "clock set to "},
    {"SetFailsOnABusyLine", [](W& w, F&) { w.modem.faults.busy = true; }, "A", 1, "failed",
     {S, S, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, S}, "clock not set: Unable to Complete Call"},
    {"QueryFailsOnABusyLine",
     [](W& w, F&) {
         w.options.query = true;
         w.modem.faults.busy = true;
     },
     "", 1, "failed", {S, S, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, S}, "offset not measured: Unable to Complete Call"},
    {"FeedRefusedByTheDaemon",
     [](W& w, F& f) {
         w.options.chronySock = "/run/test.sock";
         w.peers.feeds = {&f};
         f.refuse = true;
     },
     "", 1, "failed", {S, S, Z, Z, Z, Z, Z, Z, Z, Z, Z, N, N, S}, "not fed: chronyd not listening"},
    {"NoSettingsFile", [](W& w, F&) { w.files.files.clear(); }, "A", kExitConfig, "failed",
     {S, S, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, S}, "clock not set: KS360.DAT"},
    {"DamagedSettingsFile", [](W& w, F&) { w.files.files["KS360.DAT"] = "\"COM1:\"\r\n"; }, "A", kExitConfig,
     "failed", {S, S, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, S}, "clock not set: Damaged KS360.DAT kept as KS360.BAK"},
};

INSTANTIATE_TEST_SUITE_P(Runs, JsonResult, ::testing::ValuesIn(kJsonCases),
                         [](const ::testing::TestParamInfo<JsonCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace synclok
