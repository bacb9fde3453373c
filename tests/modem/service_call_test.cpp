// Whole calls to the service the command line chose, on the simulated
// modem: what is dialed and on what line, the list of dial commands with
// and without redials, the screens that name the service, and key G on a
// service without an information number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modem/dial.h"
#include "support/screen_text.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

using testing::matchesGolden;
using testing::screenText;
using testing::SimWorld;

const std::string kEsc(1, key::kEsc);
constexpr const char* kMainScreen = "Today is";

// The dial commands in what the program sent, in order.
std::vector<std::string> dials(const std::string& sent) {
    std::vector<std::string> out;
    for (std::size_t at = sent.find("ATD"); at != std::string::npos; at = sent.find("ATD", at + 1))
        out.push_back(sent.substr(at, sent.find('\r', at) - at));
    return out;
}

class ServiceCallTest : public ::testing::Test {
protected:
    ServiceCallTest() { w.writeScriptFile(); }
    SimWorld w;
};

TEST_F(ServiceCallTest, NistIsDialedAfterTheDialCommandOnItsOwnLine) {
    w.options.service = "nist";
    w.options.speed = 9600;
    std::string dialing;
    w.keys.when(kMainScreen, "A");
    w.keys.lookWhen("Dialing NIST Time Service", [&] { dialing = screenText(w.screen); });
    w.keys.after(1.0, kEsc);
    w.keys.when(kMainScreen, kEsc);
    EXPECT_EQ(w.run(), 0);
    EXPECT_EQ(dials(w.modem.sent()), std::vector<std::string>{"ATDT13034944774"});
    const LineParameters& line = w.modem.lineParameters();
    EXPECT_EQ(line.baud, 9600);
    EXPECT_EQ(line.parity, 'N');
    EXPECT_EQ(line.dataBits, 8);
    EXPECT_EQ(line.stopBits, 1);
    EXPECT_EQ(w.program->state.call.deviceString, "COM1:9600,n,8,1,rs,cs,ds,asc");
    EXPECT_TRUE(matchesGolden("dialing_box_nist", dialing));
}

TEST_F(ServiceCallTest, KeyGOnNistIsUnableToCompleteWithoutDialing) {
    w.options.service = "nist";
    bool told = false;
    w.keys.when(kMainScreen, "G");
    w.keys.lookWhen("Unable to Complete Call", [&] { told = w.screen.contains("Unable to Complete Call", 9); });
    w.keys.when(kMainScreen, kEsc);
    EXPECT_EQ(w.run(), 0);
    EXPECT_TRUE(told);
    EXPECT_EQ(w.modem.opens(), 0);
    EXPECT_EQ(w.modem.sent(), "");
}

// The Naval Observatory's lines do not have the NIST form: the call
// cannot be timed, nothing is set and no mark goes back.
TEST_F(ServiceCallTest, NistChosenWithTheNavalObservatoryAnsweringSetsNothing) {
    w.options.service = "nist";
    w.options.dialCommands = {"ATDT12027621594"};
    std::string connected;
    w.keys.lookWhen("Connected to NIST Time Service", [&] { connected = screenText(w.screen); });
    EXPECT_EQ(w.run("A"), 1);
    EXPECT_TRUE(w.screen.contains("Time Signal NOT Received"));
    EXPECT_EQ(w.program->shell.ending.resultLine(), "clock not set: Time Signal NOT Received");
    EXPECT_EQ(w.utc.sets(), 0);
    const std::string sent = w.modem.sent();
    const std::string afterDial = sent.substr(sent.find("ATDT12027621594\r") + 16);
    EXPECT_EQ(afterDial.find('*'), std::string::npos) << afterDial;
    EXPECT_TRUE(matchesGolden("connected_banner_nist", connected));
}

TEST_F(ServiceCallTest, PtbIsDialedFromAbroadAndSetsTheClockOnItsLinesBoundary) {
    w.options.service = "ptb";
    // A 40 ms line, the service sending each line its assumed 50 ms early:
    // the entered delay puts the boundary back on the second.
    w.modem.faults.lineDelay = 40'000;
    w.options.lineDelaySeconds = 0.040;
    std::string dialing, connected;
    w.keys.lookWhen("Dialing PTB Time Service", [&] { dialing = screenText(w.screen); });
    w.keys.lookWhen("Connected to PTB Time Service", [&] { connected = screenText(w.screen); });
    EXPECT_EQ(w.run("A"), 0);
    EXPECT_EQ(dials(w.modem.sent()), std::vector<std::string>{"ATDT0049531512038"});
    const LineParameters& line = w.modem.lineParameters();
    EXPECT_EQ(line.baud, 1200);
    EXPECT_EQ(line.parity, 'N');
    EXPECT_EQ(line.dataBits, 8);
    EXPECT_EQ(line.stopBits, 1);
    EXPECT_EQ(w.utc.sets(), 2);
    EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), 0.0, 1.0);
    EXPECT_EQ(w.program->shell.ending.resultLine().rfind("clock set to ", 0), 0u) << w.program->shell.ending.resultLine();
    EXPECT_TRUE(w.screen.contains("Line delay:              40.0 ms entered (the service assumed 50 ms)"));
    EXPECT_TRUE(matchesGolden("dialing_box_ptb", dialing));
    EXPECT_TRUE(matchesGolden("connected_banner_ptb", connected));
}

// The built-in line as --simulate wires it: each service sets the clock on
// time over it, with no delay entered, whatever the line's delay for the
// services that measure it or assume it.
struct BuiltInCase {
    const char* name;
    const char* service;  // "" for the default
    std::int64_t lineDelayMicros;
};
void PrintTo(const BuiltInCase& c, std::ostream* os) { *os << c.name; }

class BuiltInLineTest : public ::testing::TestWithParam<BuiltInCase> {};

TEST_P(BuiltInLineTest, SetsTheClockOnTimeWithNoDelayEntered) {
    const BuiltInCase& c = GetParam();
    SimWorld w(testing::utcMicros(2026, 12, 31, 19, 30, 0), 5.0);
    w.writeScriptFile();
    w.options.service = c.service;
    setBuiltInLine(w.modem.faults, c.lineDelayMicros, 0);
    EXPECT_EQ(w.run("A"), 0) << w.program->shell.ending.resultLine();
    EXPECT_EQ(w.program->shell.ending.resultLine().rfind("clock set to ", 0), 0u) << w.program->shell.ending.resultLine();
    EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), 0.0, 10.0);
}

INSTANTIATE_TEST_SUITE_P(Services, BuiltInLineTest,
                         ::testing::Values(BuiltInCase{"NavalObservatory", "", 0}, BuiltInCase{"Nist", "nist", 0},
                                           BuiltInCase{"NistOverADelayedLine", "nist", 40'000},
                                           BuiltInCase{"Ptb", "ptb", 0},
                                           BuiltInCase{"PtbOverADelayedLine", "ptb", 40'000}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ListCase {
    const char* name;
    std::vector<std::string> list;
    const char* letters;
    bool busyFirst;  // only the first dial is busy; else nothing answers
    std::vector<std::string> dialed;
    int exitStatus;
};
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class DialListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(DialListTest, EachCommandInItsTurn) {
    const ListCase& c = GetParam();
    SimWorld w;
    w.writeScriptFile();
    w.options.dialCommands = c.list;
    if (c.busyFirst) {
        w.modem.faults.busy = true;
        w.keys.lookWhen("Unable to Complete Call", [&w] { w.modem.faults.busy = false; });
    } else {
        w.modem.faults.neverConnects = true;
    }
    EXPECT_EQ(w.run(c.letters), c.exitStatus);
    EXPECT_EQ(dials(w.modem.sent()), c.dialed);
    EXPECT_EQ(w.program->state.timeSet.clockSet, c.exitStatus == 0);
}

const std::string kA = "ATDT15550001", kB = "ATDT9,12027621594", kC = "ATDP5550003";

const ListCase kListCases[] = {
    {"FirstBusySecondAnswers", {kA, kB}, "A", true, {kA, kB}, 0},
    {"WithoutRedialEachOnceInOrder", {kA, kB, kC}, "A", false, {kA, kB, kC}, 1},
    {"WithRedialCycledForElevenCalls", {kA, kB, kC}, "AR", false, {kA, kB, kC, kA, kB, kC, kA, kB, kC, kA, kB}, 1},
    {"OneCommandWithRedial", {kB}, "AR", true, {kB, kB}, 0},
};

INSTANTIATE_TEST_SUITE_P(Lists, DialListTest, ::testing::ValuesIn(kListCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A later call from the main screen tries the list from its start again.
TEST_F(ServiceCallTest, EveryCallFromTheMainScreenTriesTheWholeList) {
    w.options.dialCommands = {"ATDT15550001", "ATDT15550002"};
    w.modem.faults.busy = true;
    w.keys.when(kMainScreen, "A");
    w.keys.when(kMainScreen, "A");
    w.keys.when(kMainScreen, kEsc);
    EXPECT_EQ(w.run(), 0);
    EXPECT_EQ(dials(w.modem.sent()),
              (std::vector<std::string>{"ATDT15550001", "ATDT15550002", "ATDT15550001", "ATDT15550002"}));
}

}  // namespace
}  // namespace synclok
