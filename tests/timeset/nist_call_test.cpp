// Whole automatic time sets on the simulator's NIST service over a line
// with a delay: the service measures the delay from the echoed marks and
// the clock is set to true time; without a measurement the set takes the
// default advance, and an entered line delay corrects it.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "support/sim_world.h"

namespace synclok {
namespace {

using testing::SimWorld;
using testing::utcMicros;

struct NistCallCase {
    const char* name;
    int speed;
    std::int64_t lineDelayMicros;
    std::int64_t jitterMicros;
    bool noCalibration;
    std::optional<double> enteredLineDelay;  // --line-delay
    char mark;                               // of the line set on
    double errorMicros;                      // of the clock against true time after the set
    double toleranceMicros;
    std::int64_t defaultAdvanceMicros = 45'000;  // the service's msADV on a '*' line
};
void PrintTo(const NistCallCase& c, std::ostream* os) { *os << c.name; }

class NistCallTest : public ::testing::TestWithParam<NistCallCase> {};

TEST_P(NistCallTest, TheClockIsSetAsTheMarkAllows) {
    const NistCallCase& c = GetParam();
    SimWorld w(utcMicros(2024, 6, 28, 15, 30, 0), -2.5);
    w.writeScriptFile();
    w.options.service = "nist";
    w.options.speed = c.speed;
    if (c.enteredLineDelay) w.options.lineDelaySeconds = *c.enteredLineDelay;
    w.modem.faults.lineDelay = c.lineDelayMicros;
    w.modem.faults.jitter = c.jitterMicros;
    w.modem.faults.nist.noCalibration = c.noCalibration;
    w.modem.faults.nist.defaultAdvanceMicros = c.defaultAdvanceMicros;
    EXPECT_EQ(w.run("A"), 0);
    const std::string& line = w.program->state.call.timeSignalLine;
    ASSERT_GE(line.size(), 2u);
    EXPECT_EQ(line[line.size() - 2], c.mark) << line;
    EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), c.errorMicros, c.toleranceMicros);
    const bool uncalibrated = c.mark == '*';
    // The report names the delay the set assumed, not the service's advance.
    const std::string assumed = c.enteredLineDelay ? std::to_string(std::lround(*c.enteredLineDelay * 1000)) +
                                                         " ms assumed (--line-delay)"
                                                   : "45 ms assumed (the default)";
    EXPECT_EQ(w.screen.contains("Line delay not measured: " + assumed), uncalibrated);
    const std::string result = w.program->shell.ending.resultLine();
    EXPECT_EQ(result.find(", uncalibrated") != std::string::npos, uncalibrated) << result;
}

const NistCallCase kNistCalls[] = {
    // Measured: the mark's character is in on the second, whatever the
    // line's delay and speed.
    {"Calibrated40ms", 1200, 40'000, 0, false, std::nullopt, '#', 0, 200},
    {"Calibrated80msAt9600", 9600, 80'000, 0, false, std::nullopt, '#', 0, 200},
    // With jitter the median of the echoes still finds the line.
    {"Calibrated40msJittered", 1200, 40'000, 2'000, false, std::nullopt, '#', 0, 2'000},
    // An entered delay is not added to a measured mark.
    {"CalibratedIgnoresTheEnteredDelay", 1200, 40'000, 0, false, 0.040, '#', 0, 200},
    // Not measured: 45 ms early over a 40 ms line leaves the clock 5 ms
    // fast, over an 80 ms line 35 ms slow ...
    {"Uncalibrated40ms", 1200, 40'000, 0, true, std::nullopt, '*', 5'000, 200},
    {"Uncalibrated80msAt2400", 2400, 80'000, 0, true, std::nullopt, '*', -35'000, 200},
    // ... unless the user entered the line's delay.
    {"UncalibratedWithTheEnteredDelay", 1200, 40'000, 0, true, 0.040, '*', 0, 200},
    // A service whose "*" is advanced by other than 45 ms: the set takes
    // the assumed 45 ms line less the advance the line names, so over a
    // 45 ms line the clock is right whatever the advance.
    {"UncalibratedAdvance200msOnA45msLine", 1200, 45'000, 0, true, std::nullopt, '*', 0, 200, 200'000},
    {"UncalibratedAdvance0msOnA45msLine", 1200, 45'000, 0, true, std::nullopt, '*', 0, 200, 0},
    {"UncalibratedAdvance450msOnA45msLine", 9600, 45'000, 0, true, std::nullopt, '*', 0, 200, 450'000},
    {"UncalibratedAdvance200msWithTheEnteredDelay", 1200, 120'000, 0, true, 0.120, '*', 0, 200, 200'000},
};

INSTANTIATE_TEST_SUITE_P(Nist, NistCallTest, ::testing::ValuesIn(kNistCalls),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace synclok
