// The clock set to the true time at the set: the mark's known delays, the
// time from its read to the set, the countdown timed from the mark, and
// the line delay the user enters. Every figure is exact on fake time: the
// set is checked against the service's true time to the microsecond.
#include "timeset/setting_moment.h"

#include <gtest/gtest.h>

#include <cmath>

#include "service/service.h"
#include "support/script_port.h"
#include "support/sim_world.h"
#include "timeset/time_set.h"

namespace synclok {
namespace {

using testing::ScriptPort;
using testing::SimWorld;
using testing::utcMicros;

// The lag of the simulated service's mark behind its second: the one the
// real service publishes, which the program allows for.
const std::int64_t kMarkLag = usnoService().publishedMarkLagMicros;

constexpr std::int64_t kMinute = 60 * kMicros;

TEST(MarkDelays, CharacterTimeAtTheLineRateOnTopOfTheKnownDelays) {
    const struct {
        const char* name;
        LineParameters asked;
        int connectSpeed;
        std::int64_t lineDelay;
        int bits;
        std::int64_t readAfterSecond;
    } cases[] = {
        {"1200 7E1", {1200, 'E', 7, 1}, 0, 0, 10, 1700 + 8333},
        {"2400 8E1", {2400, 'E', 8, 1}, 0, 0, 11, 1700 + 4583},
        {"8N1 is ten bits", {2400, 'N', 8, 1}, 0, 0, 10, 1700 + 4167},
        {"two stop bits", {1200, 'O', 7, 2}, 0, 0, 11, 1700 + 9167},
        // The modem's speed on the line, not the port's, paces the mark.
        {"connected slower than the port", {2400, 'E', 8, 1}, 1200, 0, 11, 1700 + 9167},
        {"line delay added", {1200, 'E', 7, 1}, 0, 40'000, 10, 1700 + 40'000 + 8333},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bitsPerCharacter(c.asked), c.bits);
        EXPECT_EQ(markReadAfterSecond(markDelays(c.asked, c.connectSpeed, c.lineDelay, 1700)), c.readAfterSecond);
    }
}

// ---- Whole automatic time sets on the built-in simulator ----------------

// The simulator's first accepted line, for a call started at 15:30:00,
// names 15:30:19.
constexpr std::int64_t kCallStart = 676999800LL * kMicros;  // 1991-06-15 15:30:00 UTC

struct SimCase {
    const char* name;
    int countdownDelay;
    double lineDelaySeconds;      // entered by the user
    std::int64_t simLineDelay = 0;  // what the simulated line takes, each way
    int samples = 0;                // --samples: marks a call, their median used
};

void PrintTo(const SimCase& c, std::ostream* os) { *os << c.name; }

class SimulatedSetTest : public ::testing::TestWithParam<SimCase> {};

// The clock reads the service's true time after the set, whether it was
// set at the mark or at the minute after a countdown, when the line delay
// entered is the line's; any difference between the two is the clock's
// error, exactly.
TEST_P(SimulatedSetTest, ClockOffByTheDelayEnteredLessTheLines) {
    const SimCase& c = GetParam();
    SimWorld w(kCallStart, -2.3);
    w.modem.faults.time.onTimeOffsetMicros = kMarkLag;
    w.modem.faults.lineDelay = c.simLineDelay;
    Settings s;
    s.countdownDelay = c.countdownDelay;
    w.writeScriptFile(s);
    w.options.lineDelaySeconds = c.lineDelaySeconds;
    w.options.samples = c.samples;
    ASSERT_EQ(w.run("A"), 0);
    const std::int64_t error = std::llround(c.lineDelaySeconds * 1e6) - c.simLineDelay;
    EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), static_cast<double>(error), 1.0);
    EXPECT_EQ(w.program->state.call.connectSpeed, 1200);
    if (c.countdownDelay) {
        // Set when the program took it to be the service's minute: on it,
        // less the error.
        if (c.samples <= 1) {
            EXPECT_EQ(w.program->state.timeSet.values.timeText, "11:31:00");
        }
        EXPECT_EQ((w.utc.lastSetAtWorld() + error) % kMinute, 0) << w.utc.lastSetAtWorld() % kMinute;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, SimulatedSetTest,
    ::testing::Values(SimCase{"AtTheMark", 0, 0}, SimCase{"AfterTheCountdown", -1, 0},
                      // A delay entered for a line that has none puts the clock ahead by it.
                      SimCase{"AtTheMarkWithADelayEntered", 0, 0.040},
                      SimCase{"AfterTheCountdownWithADelayEntered", -1, 0.040},
                      SimCase{"AtTheMarkWithAnOddDelay", 0, 0.0123456},
                      // A delayed line: right with its delay entered, behind by it without.
                      SimCase{"DelayedLineDelayEntered", 0, 0.040, 40'000},
                      SimCase{"DelayedLineDelayEnteredCountdown", -1, 0.040, 40'000},
                      SimCase{"DelayedLineDelayLeftOut", 0, 0, 40'000},
                      SimCase{"DelayedLineDelayLeftOutCountdown", -1, 0, 40'000},
                      // Several marks a call: each is timed the same way.
                      SimCase{"MedianOfFiveMarks", 0, 0, 0, 5},
                      SimCase{"MedianOfFiveMarksCountdown", -1, 0, 0, 5},
                      SimCase{"MedianOfFiveMarksDelayedLine", 0, 0.040, 40'000, 5},
                      SimCase{"MedianOfFiveMarksDelayLeftOut", -1, 0, 40'000, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// A line whose delay varies: with its mean delay entered, the clock is off
// by no more than the variation of the one mark that set it.
TEST(SimulatedSet, AJitteryLineWithItsDelayEnteredIsOffByNoMoreThanTheJitter) {
    int moved = 0;
    for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        SimWorld w(kCallStart, -2.3);
        w.modem.faults.time.onTimeOffsetMicros = kMarkLag;
        w.modem.faults.lineDelay = 40'000;
        w.modem.faults.jitter = 2'000;
        w.modem.faults.jitterSeed = seed;
        w.writeScriptFile();
        w.options.lineDelaySeconds = 0.040;
        ASSERT_EQ(w.run("A"), 0);
        EXPECT_LE(std::abs(w.utc.offsetMicros()), 2'000);
        moved += w.utc.offsetMicros() != 0;
    }
    EXPECT_GT(moved, 0) << "the jitter moved no mark";
}

// A measurement that sets nothing reads the same true time at each mark:
// the offset to the microsecond, with no spread.
TEST(SimulatedSet, AQueryMeasuresTheOffsetToTheMicrosecond) {
    SimWorld w(kCallStart, -0.25);
    w.modem.faults.time.onTimeOffsetMicros = kMarkLag;
    w.modem.faults.lineDelay = 40'000;
    w.writeScriptFile();
    w.options.lineDelaySeconds = 0.040;
    w.options.query = true;
    ASSERT_EQ(w.run(""), 0);
    EXPECT_EQ(w.program->shell.ending.resultLine(),
              "offset +0.250000 s (median of 10 marks, spread 0.00 ms): the clock is 250.0 ms slow");
}

// The result line gives the correction to a tenth of a millisecond.
TEST(SimulatedSet, TheResultLineGivesTheSubSecondCorrection) {
    SimWorld w(kCallStart, -2.3167);
    w.modem.faults.time.onTimeOffsetMicros = kMarkLag;
    w.writeScriptFile();
    ASSERT_EQ(w.run("A"), 0);
    EXPECT_EQ(w.program->shell.ending.resultLine(),
              "clock set to 11:30:20 06-15-1991 Eastern Daylight Time, correction +2.3167 s");
}

// ---- Time sets entered on a scripted line --------------------------------

// The line names 15:30:45 UTC; the world starts half a second before that
// second, and the script places the mark where a line of the case's rate
// and delay brings it.
const std::int64_t kNamed = utcMicros(1991, 6, 15, 15, 30, 45);
constexpr const char* kLine = "48422 166 153045 UTC\r";

struct LineCase {
    const char* name;
    const char* device;       // the line parameters the program asks for
    int connectSpeed;         // what the modem's CONNECT named; 0 none
    int lineRate;             // bit/s the mark really comes at
    int bitsPerCharacter;     // and its framing
    std::int64_t lineDelay;   // micros the line delays the mark
    double delayEntered;      // --line-delay
    int countdownDelay;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ScriptedSetTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ScriptedSetTest, ClockOffByTheDelayLeftOut) {
    const LineCase& c = GetParam();
    SimWorld w(kNamed - 500'000, 3.7);
    ScriptPort port(w.time);
    const std::int64_t character = std::llround(1e6 * c.bitsPerCharacter / c.lineRate);
    const std::int64_t markIn = kMarkLag + c.lineDelay + character;  // after the second
    port.at((500'000 + markIn) / 1e6, "*");
    port.at((500'000 + markIn + character) / 1e6, "\r");
    port.at((500'000 + markIn + 2 * character) / 1e6, "\n");
    Program& p = w.build({.port = &port});
    p.shell.trap.install();
    p.modem.open(c.device);
    p.rules.lineDelaySeconds = c.delayEntered;
    p.state.call.connectSpeed = c.connectSpeed;
    p.state.settings.countdownDelay = c.countdownDelay;
    p.state.call.utcHourOffset = 20;
    p.state.settings.timeStandardName = "Eastern Daylight";
    p.state.call.timeSignalLine = kLine;
    // The line ended just now, half a second before the mark that closes it.
    p.state.call.timeLineLastByte = worldByteTime(w.time.nowMicros());
    p.state.call.lineAcceptedAt = "11:30:48";
    w.keys.when("Press any key to continue..", "x");
    ASSERT_EQ(setClockFromSignal(p.timeSetCall()), Next::StartupSequence);
    ASSERT_TRUE(p.state.timeSet.clockSet);
    const std::int64_t leftOut = c.lineDelay - std::llround(c.delayEntered * 1e6);
    EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), static_cast<double>(-leftOut), 1.0);
    if (c.countdownDelay) {
        EXPECT_EQ((w.utc.lastSetAtWorld() - leftOut) % kMinute, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptedSetTest,
    ::testing::Values(
        LineCase{"At1200With7E1", "COM1:1200,e,7,1,rs,cs,ds,asc", 0, 1200, 10, 0, 0, 0},
        LineCase{"At2400With8E1", "COM1:2400,e,8,1,rs,cs,ds,asc", 0, 2400, 11, 0, 0, 0},
        LineCase{"At2400With8E1Countdown", "COM1:2400,e,8,1,rs,cs,ds,asc", 0, 2400, 11, 0, 0, -1},
        LineCase{"ConnectedAt1200OnA2400Port", "COM1:2400,e,8,1,rs,cs,ds,asc", 1200, 1200, 11, 0, 0, 0},
        // A line that delays the mark: right when the delay is entered,
        // behind by the delay when it is not.
        LineCase{"DelayedLineDelayEntered", "COM1:1200,e,7,1,rs,cs,ds,asc", 0, 1200, 10, 40'000, 0.040, 0},
        LineCase{"DelayedLineDelayEnteredCountdown", "COM1:1200,e,7,1,rs,cs,ds,asc", 0, 1200, 10, 40'000, 0.040,
                 -1},
        LineCase{"DelayedLineDelayLeftOut", "COM1:1200,e,7,1,rs,cs,ds,asc", 0, 1200, 10, 40'000, 0, 0},
        LineCase{"DelayedLineDelayLeftOutCountdown", "COM1:1200,e,7,1,rs,cs,ds,asc", 0, 1200, 10, 40'000, 0, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The program may be busy when the mark comes in: the mark is timed by the
// moment its byte was taken from the device, not by when the time set got
// round to reading it.
TEST(ScriptedSet, AMarkThatWaitedInTheBufferIsTimedByItsArrival) {
    SimWorld w(kNamed - 500'000, -1.0);
    ScriptPort port(w.time);
    const std::int64_t markIn = kMarkLag + 8333;
    // The carriage return comes a character behind the mark, as the
    // service sends them; both are taken together, late.
    port.at((500'000 + markIn) / 1e6, "*");
    port.at((500'000 + markIn + 8333) / 1e6, "\r\n");
    Program& p = w.build({.port = &port});
    p.shell.trap.install();
    p.modem.open("COM1:1200,e,7,1,rs,cs,ds,asc");
    p.state.call.utcHourOffset = 20;
    p.state.call.timeSignalLine = kLine;
    p.state.call.timeLineLastByte = worldByteTime(w.time.nowMicros());
    // The port last found the line empty a millisecond before the mark, so
    // the mark is bounded from below; the time line behind it is not here.
    w.time.advanceTo(kNamed + markIn - 1000);
    port.pump();
    w.time.advanceTo(kNamed + markIn + 8333);
    port.pump();
    w.time.advanceBy(200'000);  // the program comes to the line only now
    w.keys.when("Press any key to continue..", "x");
    ASSERT_EQ(setClockFromSignal(p.timeSetCall()), Next::StartupSequence);
    EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), 0.0, 1.0);
}

}  // namespace
}  // namespace synclok
