// --line-delay from the command line to the set: an entered delay of 0 is
// a line of no delay, told to the service's correction and to the report
// as entered, while no --line-delay leaves the service's own assumption.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"
#include "support/screen_text.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

using testing::SimWorld;
using testing::utcMicros;

struct EnteredDelayCase {
    const char* name;
    std::vector<std::string> args;  // the command line, A included
    const char* delayLine;          // what the report says of the delay
    double errorMicros;             // of the clock against true time, positive = fast
    double delayUsedSeconds;        // what the result says the marks were corrected by
};
void PrintTo(const EnteredDelayCase& c, std::ostream* os) { *os << c.name; }

class EnteredDelayTest : public ::testing::TestWithParam<EnteredDelayCase> {};

// Over a line of no delay, the services' assumed marks arrive as early as
// the service sent them: 45 ms for NIST, 50 ms for PTB.
TEST_P(EnteredDelayTest, TheSetAndTheReportTakeTheDelayAsEntered) {
    const EnteredDelayCase& c = GetParam();
    SimWorld w(utcMicros(2024, 6, 28, 15, 30, 0), -2.5);
    w.writeScriptFile();
    w.options = parseCommandLine(c.args);
    ASSERT_TRUE(w.options.error.empty()) << w.options.error;
    w.modem.faults.lineDelay = 0;
    w.modem.faults.nist.noCalibration = true;
    EXPECT_EQ(w.run(w.options.commandLine), 0);
    EXPECT_TRUE(w.screen.contains(c.delayLine)) << testing::screenText(w.screen);
    EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), c.errorMicros, 200);
    const RunResult& r = w.program->shell.ending.result;
    ASSERT_TRUE(r.lineDelaySeconds.has_value());
    EXPECT_NEAR(*r.lineDelaySeconds, c.delayUsedSeconds, 1e-9);
}

const EnteredDelayCase kEnteredDelays[] = {
    {"NistNoneEntered", {"--service=nist", "A"}, "Line delay not measured: 45 ms assumed (the default)", 45'000,
     0.045},
    {"NistZeroEntered", {"--service=nist", "--line-delay=0", "A"},
     "Line delay not measured: 0 ms assumed (--line-delay)", 0, 0},
    {"PtbNoneEntered", {"--service=ptb", "A"}, "Line delay:              50 ms, assumed by the service", 50'000,
     0.050},
    {"PtbZeroEntered", {"--service=ptb", "--line-delay=0", "A"},
     "Line delay:              0.0 ms entered (the service assumed 50 ms)", 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Services, EnteredDelayTest, ::testing::ValuesIn(kEnteredDelays),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace synclok
