// Time sets on PTB's European time code over a scripted line that brings
// each line character by character at 1200 bit/s: the clock is set on the
// boundary between the line's CR and LF, to the microsecond, with the
// delay the line gives, the user's entered one, or the service's
// measured one, and the report adds what the line says.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "flow/run_output.h"
#include "sim/ptb_service.h"
#include "support/screen_text.h"
#include "support/script_port.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

// One character at 1200 bit/s 8N1: ten bits.
constexpr std::int64_t kCharMicros = 8333;
// The CR is the line's 79th character; the boundary is its stop bit's end.
constexpr int kCarriageReturn = 78;
const std::int64_t kStart = testing::utcMicros(2027, 7, 7, 12, 0, 0);

class PtbTimeSetTest : public ::testing::Test {
protected:
    PtbTimeSetTest() : w(kStart, -2.5), port(w.time) {}

    // The lines for seconds first..last after kStart, each CR in
    // `boundaryLate` after its second, fields(k) saying what each says.
    void scriptLines(int first, int last, std::int64_t boundaryLate, const std::function<PtbFields(int)>& fields) {
        for (int k = first; k <= last; ++k) {
            const std::int64_t second = kStart / kMicros + k;
            const std::string line = ptbLineFor({second}, fields(k)) + "\r\n";
            for (std::size_t i = 0; i < line.size(); ++i) {
                const std::int64_t at =
                    second * kMicros + boundaryLate + (static_cast<std::int64_t>(i) - kCarriageReturn) * kCharMicros;
                port.at((static_cast<double>(at - kStart) + 0.5) / 1e6, std::string(1, line[i]));
            }
        }
    }

    // Connected to PTB with the computer clock 2.5 s slow, for Eastern
    // Daylight; runs the dialogue and the time set until the call ends.
    Next call() {
        w.options.service = "ptb";
        Program& p = w.build({.port = &port});
        p.shell.trap.install();
        p.modem.open("COM1:1200,n,8,1,rs,cs,ds,asc");
        p.state.settings.timeStandardName = "Eastern Daylight";
        p.state.call.utcHourOffset = 20;
        p.state.call.timeSetMode = true;
        p.state.call.automaticMode = true;
        return testing::timeSetFromTheDialogue(p);
    }
    std::string result() const { return w.program->shell.ending.resultLine(); }

    testing::SimWorld w;
    testing::ScriptPort port;
};

struct DelayCase {
    const char* name;
    PtbFields fields;
    std::int64_t boundaryLate;  // the delay the service did not make up for
    double enteredDelay;        // --line-delay, 0 for none
    const char* delayLine;
};

void PrintTo(const DelayCase& c, std::ostream* os) { *os << c.name; }

class PtbDelay : public PtbTimeSetTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(PtbDelay, SetsTheClockOnTheBoundaryAfterTheCarriageReturn) {
    const DelayCase& k = GetParam();
    scriptLines(1, 6, k.boundaryLate, [&](int) { return k.fields; });
    if (k.enteredDelay > 0) w.options.lineDelaySeconds = k.enteredDelay;
    EXPECT_EQ(call(), Next::End);
    EXPECT_EQ(w.utc.sets(), 2);
    // Set as the CR is read, to the time it is then.
    EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), 0.0, 100.0);
    EXPECT_EQ(result().rfind("clock set to 08:00:01 07-07-2027 Eastern Daylight Time, correction +2.", 0), 0u)
        << result();
    EXPECT_TRUE(w.screen.contains("Adjusted PTB time is:    08:00:01"));
    EXPECT_TRUE(w.screen.contains("Service's local time is: MESZ (UTC+02:00)"));
    EXPECT_TRUE(w.screen.contains("Next summer time change: 10-31 at 03:00 local time"));
    EXPECT_TRUE(w.screen.contains(k.delayLine)) << testing::screenText(w.screen);
}

const DelayCase kDelayCases[] = {
    // The service's assumed delay was the line's: on time.
    {"AssumedDelayOfTheLine", {}, 0, 0, "Line delay:              50 ms, assumed by the service"},
    // A 40 ms line, sent 50 ms early: 10 ms early, and the entered delay says so.
    {"EnteredDelay", {}, -10'000, 0.040, "Line delay:              40.0 ms entered (the service assumed 50 ms)"},
    // Measured: on time whatever is entered.
    {"MeasuredDelayIgnoresTheEnteredOne", {.delayMs = 37, .mark = '#', .sequence = ' ', .text = ""}, 0, 0.100,
     "Line delay:              37 ms, measured by the service"},
};

INSTANTIATE_TEST_SUITE_P(Delays, PtbDelay, ::testing::ValuesIn(kDelayCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PtbTimeSetTest, AnAnnouncedLeapSecondAndDut1AreReported) {
    scriptLines(1, 6, 0, [](int) {
        PtbFields f;
        f.leapSecond = 1;
        f.leapMonth = 12;
        f.dut1Tenths = -3;
        return f;
    });
    EXPECT_EQ(call(), Next::End);
    EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), 0.0, 100.0);
    EXPECT_TRUE(w.screen.contains("Leap Second announced:   +1 at the end of 2027-12"));
    EXPECT_TRUE(w.screen.contains("DUT1 (UT1 - UTC) is:     -0.3 s"));
}

// A --dial number is judged by the service that owns it: PTB's own number
// by Germany's legal time, a laboratory's that no service owns by the
// code's own checks alone, which the report and the JSON result say.
TEST(PtbDialledNumber, ANumberNoServiceOwnsIsSetByTheGeneralCheckAndSaysSo) {
    struct Case {
        const char* dial;
        bool checked;
    };
    for (const Case& c : {Case{"ATDT0049531512038", true}, Case{"ATDT0099912345", false}}) {
        for (const int samples : {1, 3}) {
            SCOPED_TRACE(std::string(c.dial) + ", " + std::to_string(samples) + " marks");
            testing::SimWorld w(kStart, -2.5);
            w.writeScriptFile();
            w.options.service = "ptb";
            w.options.dialCommands = {c.dial};
            w.options.samples = samples;
            w.modem.faults.lineDelay = 50'000;  // the delay the service assumes
            EXPECT_EQ(w.run("A"), 0);
            EXPECT_EQ(w.modem.dialled(), std::string(c.dial).substr(4));
            EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), 0.0, 20'000.0);
            EXPECT_EQ(w.screen.contains("Local time not checked:  the number dialled is no known laboratory's"),
                      !c.checked);
            EXPECT_TRUE(w.screen.contains("Service's local time is: MESZ (UTC+02:00)"));
            const RunOutput output = runOutput(w.program->shell.ending, true, true);
            const std::string field = std::string("\"local_time_checked\":") + (c.checked ? "true" : "false");
            EXPECT_NE(output.out.find(field), std::string::npos) << output.out;
        }
    }
}

}  // namespace
}  // namespace synclok
