// Whole time sets on the simulated line when what the service sends cannot
// be trusted: the on-time mark that is not a mark, lines naming impossible
// instants, the zero-seconds flag as a hand-edited file may hold it, and the
// correction figure of the result line.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "service/service.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

using testing::SimWorld;
using testing::utcMicros;

// The lag of the simulated service's mark behind its second: the one the
// real service publishes, which the program allows for.
const std::int64_t kMarkLag = usnoService().publishedMarkLagMicros;

constexpr const char* kMainScreen = "Today is";
const std::string kEsc(1, key::kEsc);
// The first time line the simulator's service sends for a call started at
// 15:30:00 by the command line names 15:30:19; the next 15:30:20.
constexpr const char* kSecondLine = "48422 166 153020 UTC";
// The end of any time line, on the screen as soon as the line is read.
constexpr const char* kAnyTimeLine = " UTC";
constexpr const char* kFormulationFailed = "Time or Date Formulation Failed due to incorrect data";

struct Key {
    std::string text;  // once the screen shows this
    std::string key;
    double delay = 0;
};

// A call started from the main screen (key A), so that every ending is the
// interactive one; the last Esc on the main screen ends the run.
struct MarkCase {
    const char* name;
    int countdownDelay;
    std::function<void(SimWorld&)> inject;  // once A has started the call
    std::vector<Key> before;                // keys before the notice
    const char* notice;                     // what the user is told
    std::vector<Key> after;                 // keys after it
    const char* commandLine = "";
};

void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }

const Key kDisconnected{"Disconnected - Press any key to Continue", "x"};

// The carrier goes while the program waits for the mark: the modem's own
// line end and "NO CARRIER" come instead, then nothing.
void carrierLostAfterTheFirstLine(SimWorld& w) {
    w.keys.lookWhen(kAnyTimeLine, [&w] { w.modem.faults.carrierLostAfter = 0; });
}

// The service stops talking once it has sent the first line.
void serviceSilentAfterTheFirstLine(SimWorld& w) {
    w.keys.lookWhen(kAnyTimeLine, [&w] { w.modem.faults.time.silent = true; });
}

std::vector<MarkCase> markCases() {
    return {
        {"CarrierLost", 0, carrierLostAfterTheFirstLine, {}, "Time Signal NOT Received", {kDisconnected}},
        {"CarrierLostWithCountdown", -1, carrierLostAfterTheFirstLine, {}, "Time Signal NOT Received",
         {kDisconnected}},
        // The usual redial rules: the failure redials while redials remain
        // (the redial clears the notice at once).
        {"CarrierLostRedials", 0, carrierLostAfterTheFirstLine, {}, "Redial Try #  1 ",
         {{"Redial Try #  1 ", kEsc, 1.0}}, "R"},
        {"SilenceAfterTheLine", 0, serviceSilentAfterTheFirstLine, {}, "Time Signal NOT Received", {kDisconnected}},
        {"SilenceAfterTheLineWithCountdown", -1, serviceSilentAfterTheFirstLine, {}, "Time Signal NOT Received",
         {kDisconnected}},
        // Every mark damaged: no line can be timed within the window.
        {"EveryMarkDamaged", 0, [](SimWorld& w) { w.modem.faults.time.noisePerSecond = 3; }, {},
         "Time Signal NOT Received", {kDisconnected}},
        {"EscWaitingForTheMark", 0, [](SimWorld&) {}, {{kAnyTimeLine, kEsc, 0.3}}, "Stopped by User", {}},
        {"EscWaitingForTheMarkWithCountdown", -1, [](SimWorld&) {}, {{kAnyTimeLine, kEsc, 0.3}},
         "Stopped by User", {}},
    };
}

class OnTimeMarkTest : public ::testing::TestWithParam<MarkCase> {};

TEST_P(OnTimeMarkTest, NothingIsSetAndTheUserIsTold) {
    const MarkCase& c = GetParam();
    SimWorld w(utcMicros(1991, 6, 15, 15, 30, 0), 0.5);
    Settings s;
    s.countdownDelay = c.countdownDelay;
    w.writeScriptFile(s);
    bool noticeShown = false;
    w.keys.when(kMainScreen, "A");
    c.inject(w);
    for (const Key& k : c.before) w.keys.when(k.text, k.key, k.delay);
    w.keys.lookWhen(c.notice, [&] { noticeShown = true; });
    for (const Key& k : c.after) w.keys.when(k.text, k.key, k.delay);
    w.keys.when(kMainScreen, kEsc, 0.5);
    EXPECT_EQ(w.run(c.commandLine), 0);
    EXPECT_TRUE(noticeShown) << c.notice;
    EXPECT_TRUE(w.keys.empty()) << "keys left: " << w.keys.pending();
    EXPECT_EQ(w.utc.sets(), 0);
    EXPECT_EQ(w.utc.offsetMicros(), 500'000);
    EXPECT_FALSE(w.program->state.timeSet.clockSet);
    EXPECT_FALSE(w.screen.contains("Communications Line Disconnected"));
}

INSTANTIATE_TEST_SUITE_P(Marks, OnTimeMarkTest, ::testing::ValuesIn(markCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A line that still comes in the window after a damaged one serves the set.
struct DroppedCase {
    const char* name;
    int countdownDelay;
    std::function<void(SimWorld&)> inject;
};

void PrintTo(const DroppedCase& c, std::ostream* os) { *os << c.name; }

class DroppedLineTest : public ::testing::TestWithParam<DroppedCase> {};

TEST_P(DroppedLineTest, TheNextLineSetsTheClock) {
    const DroppedCase& c = GetParam();
    SimWorld w(utcMicros(1991, 6, 15, 15, 30, 0), 5.0);
    w.modem.faults.time.onTimeOffsetMicros = kMarkLag;
    Settings s;
    s.countdownDelay = c.countdownDelay;
    w.writeScriptFile(s);
    c.inject(w);
    EXPECT_EQ(w.run("A"), 0);
    EXPECT_EQ(w.program->state.call.timeSignalLine, std::string(kSecondLine) + "\r");
    EXPECT_EQ(w.utc.sets(), 2);
    EXPECT_TRUE(w.screen.contains("Computer date set to: 06-15-1991"));
    // Set by the mark of the second line, or at the minute it counts down
    // to, to the service's time.
    EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), 0.0, 1.0);
}

const DroppedCase kDroppedCases[] = {
    {"DamagedMark", 0, [](SimWorld& w) { w.modem.faults.time.markOverrides = {"#"}; }},
    {"MarkWithNoiseInFront", 0, [](SimWorld& w) { w.modem.faults.time.markOverrides = {"Q*"}; }},
    {"DamagedMarkWithCountdown", -1, [](SimWorld& w) { w.modem.faults.time.markOverrides = {"*9"}; }},
    {"LeapSecond", 0, [](SimWorld& w) { w.modem.faults.time.leapSecondLine = true; }},
    {"LeapSecondWithCountdown", -1, [](SimWorld& w) { w.modem.faults.time.leapSecondLine = true; }},
};

INSTANTIATE_TEST_SUITE_P(Lines, DroppedLineTest, ::testing::ValuesIn(kDroppedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A first line with a digit inserted, dropped or moved is damage in every
// mode: read by its columns it would name another instant (hours off for an
// inserted digit), so the next line sets or measures instead.
struct MisplacedCase {
    const char* name;
    const char* line;  // in place of the first, "48422 166 153019 UTC"
};

void PrintTo(const MisplacedCase& c, std::ostream* os) { *os << c.name; }

const MisplacedCase kMisplacedLines[] = {
    {"DigitInsertedInTheTime", "48422 166 1153019 UTC"},
    {"DigitInsertedInTheMjd", "484222 166 153019 UTC"},
    {"DigitInsertedInTheDay", "48422 1166 153019 UTC"},
    {"DigitDroppedFromTheTime", "48422 166 15319 UTC"},
    {"BlankInsertedInFront", " 48422 166 153019 UTC"},
    {"BlankInsertedBeforeUtc", "48422 166 153019  UTC"},
    {"ALaterYearsLineShifted", "61405 365 1151204 UTC"},
    {"SeparatorTurnedDigit", "4842201660153019 UTC"},
};

// The single-mark set, several marks (--samples=3), and a measurement (--query).
enum class LineMode { Single, Samples, Query };

class MisplacedLineTest : public ::testing::TestWithParam<std::tuple<MisplacedCase, LineMode>> {};

TEST_P(MisplacedLineTest, IsDamageAndTheNextLineServes) {
    const auto& [c, mode] = GetParam();
    SimWorld w(utcMicros(1991, 6, 15, 15, 30, 0), 5.0);
    w.modem.faults.time.onTimeOffsetMicros = kMarkLag;
    w.writeScriptFile();
    w.modem.faults.time.lineOverrides = {c.line};
    if (mode == LineMode::Samples) w.options.samples = 3;
    w.options.query = mode == LineMode::Query;
    EXPECT_EQ(w.run("A"), 0) << w.program->shell.ending.resultLine();
    EXPECT_FALSE(w.screen.contains(kFormulationFailed));
    if (mode == LineMode::Query) {
        EXPECT_EQ(w.utc.sets(), 0);
        EXPECT_NE(w.program->shell.ending.resultLine().find("the clock is 5.000 s fast"), std::string::npos)
            << w.program->shell.ending.resultLine();
        return;
    }
    EXPECT_NE(w.program->state.call.timeSignalLine, std::string(c.line) + "\r");
    EXPECT_TRUE(w.screen.contains("Computer date set to: 06-15-1991"));
    EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), 0.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Lines, MisplacedLineTest,
                         ::testing::Combine(::testing::ValuesIn(kMisplacedLines),
                                            ::testing::Values(LineMode::Single, LineMode::Samples, LineMode::Query)),
                         [](const auto& info) {
                             const LineMode mode = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param).name) +
                                    (mode == LineMode::Single ? "" : mode == LineMode::Query ? "Query" : "Samples");
                         });

// A line naming an instant that does not exist, or one the clock cannot be
// set to, is not used: the failure report, and the clock left alone.
struct BadLineCase {
    const char* name;
    const char* line;
};

void PrintTo(const BadLineCase& c, std::ostream* os) { *os << c.name; }

class BadLineTest : public ::testing::TestWithParam<std::tuple<BadLineCase, int>> {};

TEST_P(BadLineTest, NothingIsSet) {
    const auto& [c, countdown] = GetParam();
    SimWorld w(utcMicros(1991, 6, 15, 15, 30, 0), 3600.0);
    Settings s;
    s.countdownDelay = countdown;
    w.writeScriptFile(s);
    w.modem.faults.time.lineOverrides = {c.line};
    EXPECT_EQ(w.run("A"), 1);
    EXPECT_EQ(w.program->state.call.timeSignalLine, std::string(c.line) + "\r");
    EXPECT_TRUE(w.screen.contains(kFormulationFailed));
    EXPECT_EQ(w.utc.sets(), 0);
    EXPECT_EQ(w.utc.offsetMicros(), 3600 * kMicros);
    EXPECT_EQ(w.program->shell.ending.resultLine(), "clock not set: time or date formulation failed");
    EXPECT_FALSE(w.screen.contains("Seconds to TIME-SET"));
}

const BadLineCase kBadLines[] = {
    {"Year2100", "88234 166 153045 UTC"},
    {"FirstOf2100", "88069 001 150000 UTC"},
    {"Year1979", "44039 166 153045 UTC"},
    {"Mjd99999", "99999 166 153045 UTC"},
    {"Day000", "48256 000 153045 UTC"},
    {"Day367", "48623 367 153045 UTC"},
    {"Day366OfACommonYear", "48622 366 153045 UTC"},
    {"MjdOfAnotherDay", "48423 166 153045 UTC"},
    {"Hour24", "48422 166 240000 UTC"},
    {"Hour28", "48422 166 283045 UTC"},
    {"Minute60", "48422 166 156045 UTC"},
    {"Second75", "48422 166 153075 UTC"},
};

INSTANTIATE_TEST_SUITE_P(Lines, BadLineTest,
                         ::testing::Combine(::testing::ValuesIn(kBadLines), ::testing::Values(0, -1)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "WithCountdown" : "");
                         });

// A last line of KS360.DAT edited by hand to 1: the zero-seconds setting is
// on, as it is for the -1 the editor writes.
TEST(CountdownFlag, AnyNonZeroValueCountsDownAndSetsTheMinute) {
    for (int flag : {-1, 1, 2, -7}) {
        SCOPED_TRACE(flag);
        SimWorld w(utcMicros(1991, 6, 15, 15, 30, 26), -1.0);
        w.modem.faults.time.onTimeOffsetMicros = kMarkLag;
        Settings s;
        s.countdownDelay = flag;
        w.writeScriptFile(s);
        bool countedDown = false;
        w.keys.lookWhen("Seconds to TIME-SET", [&] { countedDown = true; });
        EXPECT_EQ(w.run("A"), 0);
        EXPECT_TRUE(countedDown);
        EXPECT_EQ(w.program->state.timeSet.values.timeText, "11:31:00");
        EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), 0.0, 1.0);
        EXPECT_EQ(w.utc.sets(), 2);
    }
}

// The correction is the step the clock took: the full instant after the
// set (date and time) less the one before.
struct CorrectionCase {
    const char* name;
    std::int64_t start;    // true UTC at the start of the call
    double offsetSeconds;  // how far the computer's clock is ahead
    std::string figure;    // as the result line prints it
};

void PrintTo(const CorrectionCase& c, std::ostream* os) { *os << c.name; }

class CorrectionTest : public ::testing::TestWithParam<CorrectionCase> {};

TEST_P(CorrectionTest, ResultLineFigure) {
    const CorrectionCase& c = GetParam();
    SimWorld w(c.start, c.offsetSeconds);
    w.modem.faults.time.onTimeOffsetMicros = kMarkLag;
    w.writeScriptFile();
    EXPECT_EQ(w.run("A"), 0);
    const std::string& result = w.program->shell.ending.resultLine();
    EXPECT_EQ(result.substr(result.rfind("correction ")), "correction " + c.figure + " s");
    EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), 0.0, 1.0);
}

const CorrectionCase kCorrectionCases[] = {
    {"ClockSlow", utcMicros(1991, 6, 15, 15, 30, 0), -30.0, "+30.0000"},
    {"ClockSlowByAFraction", utcMicros(1991, 6, 15, 15, 30, 0), -2.31674, "+2.3167"},
    {"ClockFastByAFraction", utcMicros(1991, 6, 15, 15, 30, 0), 0.01666, "-0.0167"},
    // 23:59:5x local by the computer, 00:00:2x by the service (Eastern Daylight).
    {"SlowAcrossLocalMidnight", utcMicros(1991, 6, 16, 4, 0, 0), -30.0, "+30.0000"},
    {"FastAcrossLocalMidnight", utcMicros(1991, 6, 16, 3, 59, 30), 45.0, "-45.0000"},
    {"DateMovedBackADay", utcMicros(1991, 6, 15, 15, 30, 0), 86400.0, "-86400.0000"},
    {"DateMovedOnADay", utcMicros(1991, 6, 15, 15, 30, 0), -86400.0, "+86400.0000"},
    // A step of a few microseconds back is no correction at all.
    {"NoneToSpeakOf", utcMicros(1991, 6, 15, 15, 30, 0), 0.000040, "+0.0000"},
};

INSTANTIATE_TEST_SUITE_P(Figures, CorrectionTest, ::testing::ValuesIn(kCorrectionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A line of bells, wherever the time set meets it (before the time code,
// in place of a time line, in place of the mark), rings the user's terminal
// once, not once a bell; the set goes on as without it.
TEST(ReceivedBells, RingAtMostOnceASecondOnTheTimeSetScreen) {
    const std::string bells(2000, '\a');
    struct Case {
        const char* what;
        int samples;
        std::function<void(TimeServiceKnobs&)> send;
    };
    const Case cases[] = {
        {"a greeting of bells", 0, [&](TimeServiceKnobs& k) { k.greeting = {bells}; }},
        // Fewer here: 2000 bells hold the line for 17 s, and the marks the
        // backlog delays rightly disagree.
        {"a time line of bells among several marks", 5,
         [&](TimeServiceKnobs& k) { k.lineOverrides = {"", std::string(20, '\a')}; }},
        {"bells in place of the mark", 0, [&](TimeServiceKnobs& k) { k.markOverrides = {bells}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int beeps[2] = {0, 0};
        for (bool withBells : {false, true}) {
            SimWorld w(utcMicros(1991, 6, 15, 15, 30, 0), -2.3);
            w.writeScriptFile();
            w.options.samples = c.samples;
            if (withBells) c.send(w.modem.faults.time);
            EXPECT_EQ(w.run("A"), 0) << w.program->shell.ending.resultLine();
            EXPECT_TRUE(w.program->state.timeSet.clockSet);
            beeps[withBells] = w.screen.beeps();
        }
        EXPECT_EQ(beeps[1], beeps[0] + 1);
    }
}

}  // namespace
}  // namespace synclok
