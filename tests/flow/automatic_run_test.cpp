// Unattended runs (the letter A on the command line): nobody is at the
// keyboard, so every failure ends the run or tries again, never waits for a
// key. Without R the program makes one call, with R at most eleven; when no
// try is left it ends with status 1, the failure's notice as its last
// screen and the reason in its result line.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/recording_feed.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

using testing::SimWorld;

int count(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (std::size_t i = haystack.find(needle); i != std::string::npos; i = haystack.find(needle, i + 1)) ++n;
    return n;
}

// Texts an unattended run must never show: each asks for a key.
const char* const kKeyPrompts[] = {"Press any key", "Return"};

struct AutomaticCase {
    const char* name;
    std::function<void(SimWorld&)> inject;
    const char* commandLine;
    int calls;           // dial commands on the line
    const char* notice;  // on the last screen
    const char* reason;  // in the result line, after "clock not set: "
    int status = kExitFailed;
};

void PrintTo(const AutomaticCase& c, std::ostream* os) { *os << c.name; }

class AutomaticRun : public ::testing::TestWithParam<AutomaticCase> {};

TEST_P(AutomaticRun, EndsWithoutAKeyAfterItsLastTry) {
    const AutomaticCase& k = GetParam();
    SimWorld w;
    w.writeScriptFile();
    k.inject(w);
    // Eleven calls take well under half an hour; a run that keeps calling
    // or waits for a key runs into the limit.
    w.loop.setLimitSeconds(1800);
    EXPECT_EQ(w.run(k.commandLine), k.status);
    EXPECT_EQ(count(w.modem.sent(), "ATDT12027621594"), k.calls);
    EXPECT_TRUE(w.screen.contains(k.notice)) << w.screen.rowText(9);
    for (const char* prompt : kKeyPrompts) EXPECT_FALSE(w.screen.contains(prompt)) << prompt;
    EXPECT_EQ(w.program->shell.ending.resultLine().rfind("clock not set: ", 0), 0u) << w.program->shell.ending.resultLine();
    EXPECT_NE(w.program->shell.ending.resultLine().find(k.reason), std::string::npos)
        << w.program->shell.ending.resultLine();
    EXPECT_EQ(w.utc.sets(), 0);
    EXPECT_EQ(w.keys.pending(), 0u);
}

using W = SimWorld;
const AutomaticCase kAutomaticCases[] = {
    {"BusyOnce", [](W& w) { w.modem.faults.busy = true; }, "A", 1, "Unable to Complete Call",
     "Unable to Complete Call"},
    {"BusyWithRedials", [](W& w) { w.modem.faults.busy = true; }, "A R", 11, "Unable to Complete Call",
     "Unable to Complete Call"},
    {"NoAnswerLowerCase", [](W& w) { w.modem.faults.neverConnects = true; }, "a", 1, "Unable to Complete Call",
     "Unable to Complete Call"},
    {"TimeSignalNotReceived", [](W& w) { w.modem.faults.time.silent = true; }, "A", 1, "Time Signal NOT Received",
     "Time Signal NOT Received"},
    {"TimeSignalNotReceivedWithRedials", [](W& w) { w.modem.faults.time.silent = true; }, "RA", 11,
     "Time Signal NOT Received", "Time Signal NOT Received"},
    {"ModemIgnoresTheDial", [](W& w) { w.modem.faults.noDialEcho = true; }, "A", 1, "Modem not Responding",
     "Modem not Responding"},
    {"ModemIgnoresTheDialWithRedials", [](W& w) { w.modem.faults.noDialEcho = true; }, "AR", 11,
     "Modem not Responding", "Modem not Responding"},
    {"FormulationFailureWithRedials", [](W& w) { w.modem.faults.time.yearOverride = 2100; }, "A R", 11,
     "Time or Date Formulation Failed due to incorrect data", "formulation failed"},
    {"ModemSilentAtSetUp", [](W& w) { w.modem.faults.silent = true; }, "A R", 0, "MODEM NOT RESPONDING",
     "Modem not Responding"},
    // Only an administrator can give the run its settings.
    {"NoSettingsFile", [](W& w) { w.files.files.clear(); }, "A", 0, "KS360.DAT", "KS360.DAT", kExitConfig},
    // Under a timer nobody can run the editor: the shipped file is named.
    {"NoSettingsFileWithoutAScreen",
     [](W& w) {
         w.files.files.clear();
         w.options.noScreen = true;
     },
     "A", 0, "KS360.DAT", "copy the default /usr/share/synclok/KS360.DAT there, or run synclok there once", kExitConfig},
};

INSTANTIATE_TEST_SUITE_P(Failures, AutomaticRun, ::testing::ValuesIn(kAutomaticCases),
                         [](const ::testing::TestParamInfo<AutomaticCase>& i) { return std::string(i.param.name); });

// Each redial of an unattended run is numbered as an interactive one is.
TEST(AutomaticRunRedials, AreNumberedOneToNineAndTheEleventhHasNoNumber) {
    SimWorld w;
    w.writeScriptFile();
    w.modem.faults.busy = true;
    std::vector<int> shown;
    for (int i = 1; i <= 9; ++i)
        w.keys.lookWhen("Redial Try #  " + std::to_string(i) + " ", [&shown, i] { shown.push_back(i); });
    bool lastUnnumbered = false;
    // The eleventh call: the one after the ninth redial.
    w.keys.lookWhen("Setting-up Modem", [] {});
    w.keys.lookWhen("Dialing U.S. Naval Observatory", [&] {
        lastUnnumbered = !w.screen.contains("Redial Try") && w.program->state.call.redialsLeft == 0;
    });
    EXPECT_EQ(w.run("AR"), 1);
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(lastUnnumbered);
}

// A call that succeeds after failures ends the run with status 0 at once.
TEST(AutomaticRunRedials, ASuccessfulRedialEndsTheRunSetTheClock) {
    SimWorld w;
    w.writeScriptFile();
    w.modem.faults.time.silent = true;
    w.keys.lookWhen("Redial Try #  2 ", [&] { w.modem.faults.time.silent = false; });
    EXPECT_EQ(w.run("A R"), 0);
    EXPECT_EQ(count(w.modem.sent(), "ATDT12027621594"), 3);
    EXPECT_TRUE(w.program->state.timeSet.clockSet);
    EXPECT_EQ(w.program->shell.ending.resultLine().rfind("clock set to ", 0), 0u);
}

// The modem's own answer to the dial, in the runs nobody watches: each
// final result code ends the try at once, in words and as V0's digit, and
// the run names it.
struct AnswerCase {
    const char* name;
    SimModem::DialAnswer answer;
    bool digits;  // the modem set up with V0
    const char* cause;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class ModemAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ModemAnswer, EndsTheUnattendedTryAtOnceAndIsNamed) {
    const AnswerCase& k = GetParam();
    SimWorld w;
    Settings settings;
    if (k.digits) settings.setUpString = "ATE1F1M1Q0V0S0=0";
    w.writeScriptFile(settings);
    w.options.noScreen = true;
    w.modem.faults.dialAnswer = k.answer;
    const std::int64_t start = w.time.nowMicros();
    EXPECT_EQ(w.run("A"), 1);
    EXPECT_EQ(count(w.modem.sent(), "ATDT12027621594"), 1);
    const std::string result = w.program->shell.ending.resultLine();
    EXPECT_EQ(result, std::string("clock not set: Unable to Complete Call: ") + k.cause);
    EXPECT_TRUE(w.screen.contains(std::string("Unable to Complete Call: ") + k.cause)) << w.screen.rowText(9);
    // The title's pause, the set-up and the ring, not the minute's wait.
    EXPECT_LT(w.time.nowMicros() - start, 30 * kMicros);
}

using A = SimModem::DialAnswer;
const AnswerCase kAnswerCases[] = {
    {"Busy", A::Busy, false, "line busy"},
    {"NoAnswer", A::NoAnswer, false, "no answer"},
    {"NoDialtone", A::NoDialtone, false, "no dial tone"},
    {"Delayed", A::Delayed, false, "dialing delayed by the modem"},
    {"Blacklisted", A::Blacklisted, false, "number blacklisted by the modem"},
    {"Error", A::Error, false, "modem error"},
    {"NoCarrier", A::NoCarrier, false, "no carrier"},
    {"BusyDigit", A::Busy, true, "line busy"},
    {"NoAnswerDigit", A::NoAnswer, true, "no answer"},
    {"NoDialtoneDigit", A::NoDialtone, true, "no dial tone"},
    {"ErrorDigit", A::Error, true, "modem error"},
    {"NoCarrierDigit", A::NoCarrier, true, "no carrier"},
};

INSTANTIATE_TEST_SUITE_P(Codes, ModemAnswer, ::testing::ValuesIn(kAnswerCases),
                         [](const ::testing::TestParamInfo<AnswerCase>& i) { return std::string(i.param.name); });

// The screens wait out their minute whatever the modem said, and name its
// answer only in the result line.
TEST(ModemAnswerOnTheScreens, TheTryWaitsItsMinuteAndTheResultNamesTheAnswer) {
    SimWorld w;
    w.writeScriptFile();
    w.modem.faults.busy = true;
    const std::int64_t start = w.time.nowMicros();
    EXPECT_EQ(w.run("A"), 1);
    EXPECT_GE(w.time.nowMicros() - start, 60 * kMicros);
    EXPECT_EQ(w.program->shell.ending.resultLine(), "clock not set: Unable to Complete Call: line busy");
    EXPECT_FALSE(w.screen.contains("line busy"));
}

// A busy line redialled without a screen: eleven dials, each a minute or
// more after the one before, as whole tries would be.
TEST(ModemAnswerRedials, StartNoSoonerThanAMinuteAfterThePreviousDial) {
    SimWorld w;
    w.writeScriptFile();
    w.options.noScreen = true;
    w.modem.faults.busy = true;
    std::vector<std::int64_t> dials;
    auto record = [&] { dials.push_back(w.time.nowMicros()); };
    // The dialing box is drawn just before the dial command goes out.
    w.keys.lookWhen("Dialing U.S. Naval Observatory", record);
    for (int i = 1; i <= 9; ++i) w.keys.lookWhen("Redial Try #  " + std::to_string(i) + " ", record);
    w.keys.lookWhen("Setting-up Modem", [] {});
    w.keys.lookWhen("Dialing U.S. Naval Observatory", record);
    w.loop.setLimitSeconds(1800);
    EXPECT_EQ(w.run("A R"), 1);
    ASSERT_EQ(dials.size(), 11u);
    for (std::size_t i = 1; i < dials.size(); ++i)
        EXPECT_GE(dials[i] - dials[i - 1], 60 * kMicros) << "dial " << i + 1;
    EXPECT_EQ(count(w.modem.sent(), "ATDT12027621594"), 11);
    EXPECT_EQ(w.program->shell.ending.resultLine(), "clock not set: Unable to Complete Call: line busy");
}

// --if-unsynchronized asks the kernel before anything is dialed: a clock
// another source keeps ends the run at once with nothing done and status
// 0; one nobody keeps is called for as without the option.
TEST(IfUnsynchronized, CallsOnlyWhenNoOtherSourceKeepsTheClock) {
    for (const bool synchronized : {true, false}) {
        SCOPED_TRACE(synchronized);
        SimWorld w(testing::utcMicros(1991, 6, 15, 15, 30, 0), -2.3);
        w.writeScriptFile();
        testing::FakeSurroundings around;
        around.synchronized = synchronized;
        w.peers.surroundings = &around;
        w.options.ifUnsynchronized = true;
        w.options.noScreen = true;
        EXPECT_EQ(w.run("A"), 0);
        EXPECT_EQ(around.kernelReads, 1);
        const std::string result = w.program->shell.ending.resultLine();
        if (synchronized) {
            EXPECT_EQ(result, "no call: the clock is kept synchronized by another source");
            EXPECT_EQ(w.modem.opens(), 0);
            EXPECT_EQ(w.modem.sent(), "");
            EXPECT_EQ(w.utc.sets(), 0);
            EXPECT_TRUE(w.program->state.call.notNeeded);
        } else {
            EXPECT_EQ(result.rfind("clock set to ", 0), 0u) << result;
            EXPECT_EQ(count(w.modem.sent(), "ATDT12027621594"), 1);
            EXPECT_FALSE(w.program->state.call.notNeeded);
        }
    }
}

// Without the option the kernel is not asked, and the call is made.
TEST(IfUnsynchronized, WithoutItTheKernelIsNotAsked) {
    SimWorld w;
    w.writeScriptFile();
    testing::FakeSurroundings around;
    around.synchronized = true;
    w.peers.surroundings = &around;
    EXPECT_EQ(w.run("A"), 0);
    EXPECT_EQ(around.kernelReads, 0);
    EXPECT_EQ(count(w.modem.sent(), "ATDT12027621594"), 1);
}

}  // namespace
}  // namespace synclok
