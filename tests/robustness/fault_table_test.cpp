// One whole run per fault on the simulated platform: the notice the user
// sees, where the program goes on (back to the main screen, a redial, or
// its end with the fatal notice, the generic report or the message of a
// failure inside the trap), and that the two files the user keeps are
// either as they were or wholly new. A hang or a spin ends in SimTimeLimit,
// a crash in the test binary. Termination signals come last: the simulated
// loop throws what the live one throws when a signal has arrived.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "flow/program.h"
#include "flow/run.h"
#include "platform/event_loop.h"
#include "settings/script_file.h"
#include "support/screen_text.h"
#include "support/sim_world.h"
#include "terminal/capture.h"

namespace synclok {
namespace {

using testing::SimWorld;
using testing::utcMicros;

constexpr const char* kMainScreen = "Today is";
const std::string kEsc(1, key::kEsc);
const std::string kOldCapture = "Recorded - 10:00:00 06-14-1991\r\nOLD LINE\r\n";

// Where a run goes on after its fault.
enum class Ending {
    MainScreen,  // the main screen again; Esc there ends with 0
    Redial,      // a redial, stopped with Esc; then the main screen
    Fatal,       // "MODEM NOT RESPONDING", exit 1
    Report,      // the generic report, exit 1
    InsideTrap,  // a second failure while the trap acts: the message on standard error, exit 3
};

const char* endingName(Ending e) {
    switch (e) {
    case Ending::MainScreen: return "main screen";
    case Ending::Redial: return "redial";
    case Ending::Fatal: return "fatal notice";
    case Ending::Report: return "generic report";
    case Ending::InsideTrap: return "error message";
    }
    return "?";
}

// A key typed once the screen shows a text (and delay seconds more).
struct Answer {
    std::string text;
    std::string key;
    double delay = 0;
};

struct FaultRow {
    const char* name;
    std::function<void(SimWorld&)> inject;
    const char* startKey;                  // the main-screen key that starts the call
    std::string notice;                    // what the user sees because of the fault
    Ending ending;
    std::vector<Answer> answers;
    std::int64_t start = utcMicros(1991, 6, 15, 15, 30, 0);
    bool clockSet = false;                 // the fault still lets the clock be set
};

// Answers to the prompts a failed call leaves on the screen.
const Answer kDisconnected{"Disconnected - Press any key to Continue", "x"};
const Answer kTimeSetEnd{"Press any key to continue..", "x"};
const Answer kResume{"Press any key to Resume", "k"};
// Esc while a redial waits for the carrier stops it for good.
const Answer kStopRedial{"Redial Try #  1 ", "\x1b", 1.0};

// Return on every editor screen: each field unchanged, then the save.
std::vector<Answer> returnEverywhere() {
    std::vector<Answer> keys;
    for (const char* field : {"IDENTIFICATION STRING", "MODEM WAKE-UP STRING", "MODEM SET-UP STRING",
                              "MODEM DIAL STRING", "COMMUNICATIONS PORT NUMBER"})
        keys.push_back({field, "\r"});
    keys.push_back({"Zero' seconds setting", "\r"});
    keys.push_back({"Press Number of Time-Standard", "\r"});
    return keys;
}

// The terminal with capture switched on, two lines typed (the modem echoes
// them, so they are captured), Esc and Y.
std::vector<Answer> captureAndSave() {
    return {{"<Esc> to Close Terminal", key::extended(key::kAltC)},
            {"<Alt-C>apture On", "A"},
            {"<Alt-C>apture On", "T"},
            {"<Alt-C>apture On", "\r"},
            {"OK", "\x1b"},
            {"(Y/N)", "Y"}};
}

// The answers, then Esc once the notice of the save refused at site shows.
std::vector<Answer> thenGiveUp(std::vector<Answer> keys, const std::string& site) {
    keys.push_back({"occured, line  " + site, "\x1b", 0.5});
    return keys;
}

std::vector<FaultRow> faultRows() {
    using W = SimWorld;
    return {
        {"ModemSilent", [](W& w) { w.modem.faults.silent = true; }, "A", "MODEM NOT RESPONDING", Ending::Fatal, {}},
        {"NoEcho", [](W& w) { w.modem.faults.noEcho = true; }, "A", "MODEM NOT RESPONDING", Ending::Fatal, {}},
        {"NoDialEcho", [](W& w) { w.modem.faults.noDialEcho = true; }, "A", "Modem not Responding",
         Ending::MainScreen, {kResume}},
        {"Busy", [](W& w) { w.modem.faults.busy = true; }, "A", "Unable to Complete Call", Ending::MainScreen, {}},
        {"BusyWithRedial", [](W& w) { w.modem.faults.busy = true; }, "A", "Unable to Complete Call",
         Ending::Redial, {kStopRedial}},
        {"NoCarrier", [](W& w) { w.modem.faults.neverConnects = true; }, "A", "Unable to Complete Call",
         Ending::MainScreen, {}},
        // The carrier goes in the middle of a long line: the line ends with
        // the modem's NO CARRIER and no time line ever comes.
        {"CarrierLostMidLine",
         [](W& w) {
             w.modem.faults.time.hugeLineBytes = 3000;
             w.modem.faults.carrierLostAfter = 8 * kMicros;
         },
         "A", "Time Signal NOT Received", Ending::MainScreen, {kDisconnected}},
        {"ServiceSilent", [](W& w) { w.modem.faults.time.silent = true; }, "A", "Time Signal NOT Received",
         Ending::MainScreen, {kDisconnected}},
        // The redial clears the failure notice at once: the redial is what
        // the user sees.
        {"ServiceSilentWithRedial", [](W& w) { w.modem.faults.time.silent = true; }, "A", "Redial Try #  1 ",
         Ending::Redial, {kStopRedial}},
        // The noise runs into every on-time mark, so no line can be timed.
        {"NoiseBytes",
         [](W& w) {
             w.modem.faults.time.noisePerSecond = 90;
             w.modem.faults.time.noiseSeed = 7;
         },
         "A", "Time Signal NOT Received", Ending::MainScreen, {kDisconnected}},
        // Noise before one mark only: the next line serves.
        {"OneDamagedMark", [](W& w) { w.modem.faults.time.markOverrides = {"%$#*"}; }, "A", "Computer date set to:",
         Ending::MainScreen, {kTimeSetEnd}, utcMicros(1991, 6, 15, 15, 30, 0), true},
        {"CtrlZAfterTheFirstLine", [](W& w) { w.modem.faults.time.ctrlZAfterLine = 0; }, "A",
         "Computer date set to:", Ending::MainScreen, {kTimeSetEnd}, utcMicros(1991, 6, 15, 15, 30, 0), true},
        // A steady stream without carriage returns is damage once it is
        // longer than any line of the service: the framing's window closes
        // on it and the call ends by itself.
        {"MegabyteLineWithoutCr", [](W& w) { w.modem.faults.time.hugeLineBytes = 1 << 20; }, "A",
         "Time Signal NOT Received", Ending::MainScreen, {kDisconnected}},
        // The leap second is passed over; the next second's line serves.
        {"LeapSecondLine", [](W& w) { w.modem.faults.time.leapSecondLine = true; }, "A", "Computer date set to:",
         Ending::MainScreen, {kTimeSetEnd}, utcMicros(1991, 6, 15, 15, 30, 0), true},
        {"Year2100", [](W& w) { w.modem.faults.time.yearOverride = 2100; }, "A",
         "Time or Date Formulation Failed due to incorrect data", Ending::MainScreen, {kTimeSetEnd}},
        // Both counts agree under the every-fourth-year rule, and the step
        // back over New Year would give 31 December 2100.
        {"Past2100OverNewYear",
         [](W& w) { w.modem.faults.time.lineOverrides = {"88435 001 000000 UTC"}; }, "A",
         "Time or Date Formulation Failed due to incorrect data", Ending::MainScreen, {kTimeSetEnd},
         utcMicros(1991, 6, 15, 23, 59, 30)},
        // While the dial waits for the carrier: a failed call, naming the
        // device, with no redial that would find it gone.
        {"DeviceVanishedMidCall", [](W& w) { w.modem.faults.deviceGoneAfter = 12 * kMicros; }, "A",
         "device disconnected: /dev/ttyS0", Ending::MainScreen, {kDisconnected}},
        {"PortHeldElsewhere", [](W& w) { w.modem.faults.openFails = EBUSY; }, "A", "MODEM NOT RESPONDING",
         Ending::Fatal, {}},
        // A refused save comes back to its question with the data kept;
        // Esc gives it up.
        {"SettingsDirectoryReadOnly", [](W& w) { w.files.failWrites = EACCES; }, "R",
         "Error  70  occured, line  4500 ", Ending::MainScreen, thenGiveUp(returnEverywhere(), "4500")},
        {"SettingsOnReadOnlyFileSystem", [](W& w) { w.files.failWrites = EROFS; }, "R",
         "Error  70  occured, line  4500 ", Ending::MainScreen, thenGiveUp(returnEverywhere(), "4500")},
        {"DiskFullOnSettingsSave", [](W& w) { w.files.failWrites = ENOSPC; }, "R",
         "Error  61  occured, line  4500 ", Ending::MainScreen, thenGiveUp(returnEverywhere(), "4500")},
        {"DiskFullOnCaptureSave", [](W& w) { w.files.failWrites = ENOSPC; }, "M",
         "Error  61  occured, line  5200 ", Ending::MainScreen, thenGiveUp(captureAndSave(), "5200")},
        {"CaptureDirectoryReadOnly", [](W& w) { w.files.failWrites = EACCES; }, "M",
         "Error  70  occured, line  5200 ", Ending::MainScreen, thenGiveUp(captureAndSave(), "5200")},
        {"CaptureOnReadOnlyFileSystem", [](W& w) { w.files.failWrites = EROFS; }, "M",
         "Error  70  occured, line  5200 ", Ending::MainScreen, thenGiveUp(captureAndSave(), "5200")},
        // What cannot be mended at the keyboard still ends in the report.
        {"IoErrorOnSettingsSave", [](W& w) { w.files.failWrites = EIO; }, "R",
         "Error  57  occured, line  4500 ", Ending::Report, returnEverywhere()},
    };
}

bool wellFormedCapture(const std::string& text) {
    return text.rfind("Recorded - ", 0) == 0 && text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
}

// KS360.DAT and usnocap1.txt are each as they were, or whole new files.
void expectFilesIntact(const SimWorld& w, const std::string& scriptBefore) {
    const std::string script = w.scriptFile();
    if (script != scriptBefore) {
        Settings s;
        EXPECT_NO_THROW(parseScriptFile(script, s)) << "a damaged KS360.DAT";
        EXPECT_EQ(formatScriptFile(s), script);
    }
    auto capture = w.files.files.find(std::string(kCaptureFileName));
    ASSERT_NE(capture, w.files.files.end());
    if (capture->second != kOldCapture) {
        EXPECT_TRUE(wellFormedCapture(capture->second)) << capture->second;
    }
}

// The simulated loop, noting when each watched text comes onto the screen.
class WatchingLoop : public SimLoop {
public:
    WatchingLoop(SimWorld& w, std::vector<std::string> texts)
        : SimLoop(w.time, w.screen, w.port, w.keys), w_(w), texts_(std::move(texts)), shown_(texts_.size()),
          visible_(texts_.size(), false) {
        setLimitSeconds(3600);
    }
    void idleFor(std::int64_t maxMicros) override {
        SimLoop::idleFor(maxMicros);
        for (std::size_t i = 0; i < texts_.size(); ++i) {
            const bool now = w_.screen.contains(texts_[i]);
            if (now && !visible_[i]) shown_[i].push_back(w_.time.nowMicros());
            visible_[i] = now;
        }
    }
    // The first moment text i came on after `after`, or -1.
    std::int64_t shownAfter(std::size_t i, std::int64_t after) const {
        for (std::int64_t t : shown_[i])
            if (t > after) return t;
        return -1;
    }

private:
    SimWorld& w_;
    std::vector<std::string> texts_;
    std::vector<std::vector<std::int64_t>> shown_;
    std::vector<bool> visible_;
};

void PrintTo(const FaultRow& row, std::ostream* os) { *os << row.name; }

// The screen for a failure message, as text.
std::string screenDump(const ScreenBuffer& s) { return testing::screenText(s, testing::ColourMap::Without); }

class FaultTableTest : public ::testing::TestWithParam<FaultRow> {};

TEST_P(FaultTableTest, NoticeEndingAndFiles) {
    const FaultRow& row = GetParam();
    SimWorld w(row.start);
    w.writeScriptFile();
    w.files.files[std::string(kCaptureFileName)] = kOldCapture;
    const std::string scriptBefore = w.scriptFile();
    row.inject(w);

    enum { kNotice, kRedial, kStopped, kMain };
    WatchingLoop loop(w, {row.notice, "Redial Try #  1 ", "Stopped by User", kMainScreen});
    const bool continues = row.ending == Ending::MainScreen || row.ending == Ending::Redial;
    w.keys.when(kMainScreen, row.startKey);
    for (const Answer& a : row.answers) w.keys.when(a.text, a.key, a.delay);
    // Keys still work: Esc on the main screen ends the run with 0.
    if (continues) w.keys.when(kMainScreen, kEsc, 0.5);

    w.options.commandLine = row.ending == Ending::Redial ? "R" : "";
    Program& p = w.build({.loop = &loop});
    const std::int64_t started = w.time.nowMicros();
    int status = -1;
    ASSERT_NO_THROW(status = run(p)) << "hang or spin; the screen:\n" << screenDump(w.screen);

    // The program ends at once after its last notice, so that one is read
    // off the last screen.
    const bool shown =
        row.ending == Ending::InsideTrap ? p.shell.ending.exitMessage == row.notice : w.screen.contains(row.notice);
    const std::int64_t noticeAt = continues ? loop.shownAfter(kNotice, started) : (shown ? w.time.nowMicros() : -1);
    ASSERT_GE(noticeAt, 0) << "never showed: " << row.notice << "; exit " << status << " " << p.shell.ending.exitMessage
                           << "\n" << screenDump(w.screen);
    std::int64_t endedAt = noticeAt;
    switch (row.ending) {
    case Ending::Redial:
        EXPECT_GT(loop.shownAfter(kRedial, noticeAt - 1), 0);
        EXPECT_GT(loop.shownAfter(kStopped, noticeAt), 0);
        [[fallthrough]];
    case Ending::MainScreen:
        endedAt = loop.shownAfter(kMain, noticeAt);
        EXPECT_GT(endedAt, 0) << "never back at the main screen";
        EXPECT_TRUE(w.keys.empty()) << "keys left: " << w.keys.pending();
        EXPECT_EQ(status, 0);
        EXPECT_LT(p.shell.trap.deviceFailures(), 4);
        break;
    case Ending::Fatal:
        EXPECT_EQ(status, 1);
        EXPECT_EQ(w.screen.textAt(12, 30, 20), "MODEM NOT RESPONDING");
        EXPECT_EQ(w.screen.textAt(14, 23, 34), "Check Modem, Then Re-start SYNCLOK");
        EXPECT_EQ(p.shell.trap.deviceFailures(), 4);
        break;
    case Ending::Report:
        EXPECT_EQ(status, 1);
        break;
    case Ending::InsideTrap:
        EXPECT_EQ(status, 3);
        EXPECT_FALSE(p.shell.trap.installed());
        break;
    }
    EXPECT_FALSE(w.modem.isOpen()) << "DTR still up";
    EXPECT_EQ(p.state.timeSet.clockSet, row.clockSet);
    expectFilesIntact(w, scriptBefore);
    std::printf("[ fault    ] %-24s %-34.34s -> %-14s at %7.1f s, exit %d\n", row.name, row.notice.c_str(),
                endingName(row.ending), static_cast<double>(endedAt - started) / kMicros, status);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTableTest, ::testing::ValuesIn(faultRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// The simulated loop cannot deliver a signal, so this one throws what the
// live loop throws once a signal has arrived, at the first idle after the
// screen shows a text.
class SignalAtText : public SimLoop {
public:
    SignalAtText(SimWorld& w, std::string text, int signal)
        : SimLoop(w.time, w.screen, w.port, w.keys), screen_(w.screen), text_(std::move(text)), signal_(signal) {
        setLimitSeconds(3600);
    }
    void idleFor(std::int64_t maxMicros) override {
        SimLoop::idleFor(maxMicros);
        if (screen_.contains(text_)) throw Terminated{signal_};
    }

private:
    ScreenBuffer& screen_;
    std::string text_;
    int signal_;
};

struct SignalRow {
    const char* name;
    int signal;
    const char* during;  // what the screen shows when the signal comes
};

void PrintTo(const SignalRow& row, std::ostream* os) { *os << row.name; }

class SignalDuringCallTest : public ::testing::TestWithParam<SignalRow> {};

// The run unwinds to its caller with the signal, with nothing of the trap in
// the way, and the caller's close drops DTR on the call in progress.
TEST_P(SignalDuringCallTest, UnwindsToTheCallerWhichHangsUp) {
    const SignalRow& row = GetParam();
    SimWorld w;
    w.writeScriptFile();
    const std::string scriptBefore = w.scriptFile();
    SignalAtText loop(w, row.during, row.signal);
    w.keys.when(kMainScreen, "A");
    Program& p = w.build({.loop = &loop});
    int status = 0;
    try {
        run(p);
        ADD_FAILURE() << "the run ended by itself";
    } catch (const Terminated& t) {
        status = 128 + t.signal;
    }
    EXPECT_EQ(status, 128 + row.signal);
    EXPECT_TRUE(w.modem.isOpen());  // still in the call when the signal came
    const int closesBefore = w.modem.closes();
    p.closeAllFiles();
    EXPECT_FALSE(w.modem.isOpen());
    EXPECT_EQ(w.modem.closes(), closesBefore + 1);
    EXPECT_EQ(w.scriptFile(), scriptBefore);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringCallTest,
                         ::testing::Values(SignalRow{"TermWhileDialing", SIGTERM, "Dialing U.S. Naval Observatory"},
                                           SignalRow{"HupWhileDialing", SIGHUP, "Dialing U.S. Naval Observatory"},
                                           SignalRow{"TermWhileConnected", SIGTERM, "Connected to US Naval"},
                                           SignalRow{"HupWhileConnected", SIGHUP, "Connected to US Naval"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace synclok
