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
    EXPECT_EQ(w.run("A"), 0);
    const std::string& line = w.program->state.call.timeSignalLine;
    ASSERT_GE(line.size(), 2u);
    EXPECT_EQ(line[line.size() - 2], c.mark) << line;
    EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), c.errorMicros, c.toleranceMicros);
    const bool uncalibrated = c.mark == '*';
    EXPECT_EQ(w.screen.contains("Line delay not measured: default 45 ms advance"), uncalibrated);
    const std::string& result = w.program->shell.ending.resultLine();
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
};

INSTANTIATE_TEST_SUITE_P(Nist, NistCallTest, ::testing::ValuesIn(kNistCalls),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace synclok
