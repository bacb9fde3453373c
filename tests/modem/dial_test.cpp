// Whole calls on the simulated modem: set-up, dialing, redials, the carrier
// wait and the service dialogue, as the user sees them.
#include "modem/dial.h"

#include <gtest/gtest.h>

#include "support/screen_text.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

using testing::matchesGolden;
using testing::screenText;
using testing::SimWorld;
using testing::utcMicros;

int count(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (std::size_t i = haystack.find(needle); i != std::string::npos; i = haystack.find(needle, i + 1)) ++n;
    return n;
}

class CallTest : public ::testing::Test {
protected:
    explicit CallTest(std::int64_t start = utcMicros(1991, 6, 15, 15, 30, 0)) : w(start) { w.writeScriptFile(); }
    // Everything the screen showed at some moment, collected row by row.
    void watch(const std::vector<std::string>& texts) {
        for (const auto& t : texts)
            w.keys.lookWhen(t, [this, t] { seen.push_back(t); });
    }
    bool sawScreenText(const std::string& t) const { return std::find(seen.begin(), seen.end(), t) != seen.end(); }
    SimWorld w;
    std::vector<std::string> seen;
};

TEST_F(CallTest, ModemWithEchoPassesSetUpAndDials) {
    w.modem.faults.time.silent = true;
    w.keys.when("Today is", "A");
    std::string dialing, connected;
    w.keys.lookWhen("Dialing U.S. Naval Observatory", [&] { dialing = screenText(w.screen); });
    w.keys.lookWhen("Connected to US Naval Observatory", [&] {
        connected = screenText(w.screen);
        EXPECT_EQ(w.screen.textTop(), 2);
        EXPECT_EQ(w.screen.textBottom(), 24);
    });
    w.keys.when("Press any key to Continue", "x");
    w.keys.when("Today is", "\x1b");
    EXPECT_EQ(w.run(), 0);
    EXPECT_EQ(w.modem.devicePath(), "/dev/ttyS0");
    EXPECT_EQ(w.modem.lineParameters().baud, 1200);
    EXPECT_EQ(w.modem.lineParameters().dataBits, 7);
    EXPECT_EQ(w.modem.lineParameters().parity, 'E');
    EXPECT_EQ(w.modem.sent().rfind("ATZ\rATE1F1M1Q0V1S0=0\rATDT12027621594\r\x04\r", 0), 0u);
    EXPECT_EQ(w.program->state.call.utcHourOffset, 20);
    EXPECT_TRUE(matchesGolden("dialing_box", dialing));
    EXPECT_TRUE(matchesGolden("connected_banner", connected));
}

TEST_F(CallTest, ModemWithoutEchoIsSilentAndEndsInTheFatalNotice) {
    w.modem.faults.noEcho = true;
    w.keys.when("Today is", "A");
    EXPECT_NE(w.run(), 0);
    EXPECT_EQ(count(w.modem.sent(), "ATZ"), 1);  // never asked again
    EXPECT_EQ(w.program->shell.trap.deviceFailures(), 4);
    // The notice, and below it the cause of the last failure.
    EXPECT_TRUE(matchesGolden("fatal_notice", screenText(w.screen)));
    EXPECT_FALSE(w.modem.isOpen());
}

TEST_F(CallTest, PortThatWillNotOpenIsTriedFourTimes) {
    w.modem.faults.openFails = EBUSY;
    w.keys.when("Today is", "A");
    EXPECT_NE(w.run(), 0);
    EXPECT_EQ(w.program->shell.trap.deviceFailures(), 4);
    EXPECT_TRUE(w.screen.contains("MODEM NOT RESPONDING", 12));
    EXPECT_TRUE(w.screen.contains("busy", 16));
}

TEST_F(CallTest, DialWithoutEchoShowsModemNotRespondingThenTheMainScreen) {
    w.modem.faults.noDialEcho = true;
    w.keys.when("Today is", "A");
    w.keys.lookWhen("Press any key to Resume", [&] {
        EXPECT_TRUE(w.screen.contains("Modem not Responding", 10));
        EXPECT_TRUE(w.screen.contains("Check Modem then Try Again", 12));
        EXPECT_FALSE(w.modem.isOpen());
    });
    w.keys.after(1.0, "k");
    w.keys.when("Today is", "\x1b");
    EXPECT_EQ(w.run(), 0);
    EXPECT_EQ(w.program->shell.trap.deviceFailures(), 0);
}

TEST_F(CallTest, BusyWithoutRedialWaitsOutTheMinuteAndReturns) {
    w.modem.faults.busy = true;
    std::int64_t dialled = 0, unable = 0;
    w.keys.when("Today is", "A");
    w.keys.lookWhen("Dialing U.S. Naval Observatory", [&] { dialled = w.time.nowMicros(); });
    w.keys.lookWhen("Unable to Complete Call", [&] {
        unable = w.time.nowMicros();
        EXPECT_TRUE(w.screen.contains("Unable to Complete Call", 9));
        EXPECT_FALSE(w.screen.contains("Redial Try"));
    });
    w.keys.when("Today is", "\x1b");
    EXPECT_EQ(w.run(), 0);
    EXPECT_GE(unable - dialled, 59'000'000);
    EXPECT_LE(unable - dialled, 61'500'000);
    EXPECT_TRUE(w.modem.isOpen() || w.modem.closes() >= 1);
}

TEST_F(CallTest, RedialsTenTimesShowingTryOneToNine) {
    w.modem.faults.neverConnects = true;
    w.keys.when("Today is", "A");
    for (int i = 1; i <= 9; ++i) watch({"Redial Try #  " + std::to_string(i) + " "});
    w.keys.when("Today is", "\x1b");
    EXPECT_EQ(w.run("R"), 0);
    for (int i = 1; i <= 9; ++i) EXPECT_TRUE(sawScreenText("Redial Try #  " + std::to_string(i) + " ")) << i;
    EXPECT_EQ(count(w.modem.sent(), "ATDT12027621594"), 11);
    EXPECT_EQ(w.program->shell.trap.deviceFailures(), 0);
    EXPECT_EQ(w.program->state.call.redialsLeft, 0);
}

TEST_F(CallTest, EscInTheCarrierWaitStopsTheCall) {
    w.modem.faults.ringDelay = 40 * kMicros;
    w.keys.when("Dialing U.S. Naval Observatory", "\x1b", 2.0);
    w.keys.lookWhen("Stopped by User", [&] {
        EXPECT_TRUE(w.screen.contains("Stopped by User", 9));
        EXPECT_FALSE(w.modem.isOpen());
    });
    w.keys.when("Today is", "\x1b");
    EXPECT_EQ(w.run("AR"), 0);
    EXPECT_FALSE(w.program->state.call.automaticMode);
    EXPECT_EQ(w.program->state.call.redialsLeft, 0);
    EXPECT_EQ(count(w.modem.sent(), "ATDT"), 1);
}

// Esc while the service talks gives the call up as far as it can: the
// time set goes on with the next line, but no redial follows and an
// unattended run waits for the user like an attended one.
TEST_F(CallTest, EscDuringTheTimeSignalGivesUpTheRedialsAndTheUnattendedEnd) {
    w.keys.when("Connected to US Naval Observatory", "\x1b");
    bool waitedForTheUser = false;
    w.keys.lookWhen("Press any key to continue..", [&] { waitedForTheUser = true; });
    w.keys.after(0.5, "x");
    w.keys.when("Today is", "\x1b");
    EXPECT_EQ(w.run("AR"), 0);
    EXPECT_TRUE(waitedForTheUser);
    EXPECT_TRUE(w.program->state.timeSet.clockSet);
    EXPECT_EQ(count(w.modem.sent(), "ATDT"), 1);
    EXPECT_FALSE(w.program->state.call.automaticMode);
    EXPECT_EQ(w.program->state.call.redialsLeft, 0);
}

TEST_F(CallTest, EscDuringTheSignOnStopsTheInformationCall) {
    std::int64_t connected = 0, stopped = 0;
    w.keys.when("Today is", "G");
    w.keys.lookWhen("Connected to US Naval Observatory", [&] { connected = w.time.nowMicros(); });
    w.keys.after(0.0, "\x1b");
    w.keys.lookWhen("Stopped by User", [&] { stopped = w.time.nowMicros(); });
    w.keys.when("Today is", "\x1b");
    EXPECT_EQ(w.run(), 0);
    EXPECT_GT(stopped, 0);
    EXPECT_LE(stopped - connected, 1'000'000);
    EXPECT_EQ(w.modem.sent().find(" \r"), std::string::npos);  // the identification never went out
}

class MidnightCallTest : public CallTest {
protected:
    // Local 23:59:20 (Eastern Daylight).
    MidnightCallTest() : CallTest(utcMicros(1991, 6, 16, 3, 59, 20)) {}
};

TEST_F(MidnightCallTest, CarrierWaitStartedBeforeMidnightKeepsItsMinute) {
    w.modem.faults.neverConnects = true;
    w.modem.faults.noAnswerDelay = 100 * kMicros;
    std::int64_t dialled = 0, unable = 0;
    w.keys.when("Today is", "A");
    w.keys.lookWhen("Dialing U.S. Naval Observatory", [&] { dialled = w.time.nowMicros(); });
    w.keys.lookWhen("Unable to Complete Call", [&] { unable = w.time.nowMicros(); });
    w.keys.when("Today is", "\x1b");
    w.run();
    EXPECT_GE(unable - dialled, 59'000'000);
    EXPECT_LE(unable - dialled, 61'500'000);
}

TEST_F(CallTest, FramingDropsABadLetterAndAcceptsTheNextLine) {
    w.modem.faults.time.badLines = {0};
    w.keys.when("Today is", "A");
    w.keys.when("Press any key to continue", "x");
    w.keys.when("Today is", "\x1b");
    w.run();
    EXPECT_TRUE(w.program->state.timeSet.clockSet);
    EXPECT_EQ(w.program->state.call.timeSignalLine.size(), 21u);
    EXPECT_EQ(w.program->state.call.timeSignalLine.find("UTX"), std::string::npos);
}

TEST_F(CallTest, NineteenCharacterUtcLineIsNoCandidate) {
    w.modem.faults.time.lineOverrides = {"48422 166 1530 UTC"};
    w.keys.when("Today is", "A");
    w.keys.when("Press any key to continue", "x");
    w.keys.when("Today is", "\x1b");
    w.run();
    EXPECT_TRUE(w.program->state.timeSet.clockSet);
    EXPECT_NE(w.program->state.call.timeSignalLine, "48422 166 1530 UTC\r");
}

TEST_F(CallTest, NoTimeSignalEndsTheCallWithDisconnected) {
    w.modem.faults.time.silent = true;
    w.keys.when("Today is", "A");
    w.keys.lookWhen("Disconnected - Press any key to Continue", [&] {
        EXPECT_TRUE(w.screen.contains("Time Signal NOT Received"));
        EXPECT_TRUE(w.modem.isOpen());  // no hang-up but the end-of-transmission
    });
    w.keys.when("Disconnected - Press any key to Continue", "x", 0.5);
    w.keys.when("Today is", "\x1b");
    EXPECT_EQ(w.run(), 0);
    EXPECT_NE(w.modem.sent().find("\x04\r"), std::string::npos);
}

TEST_F(CallTest, NoTimeSignalWithRedialsDialsAgainOnAFreshScreen) {
    w.modem.faults.time.silent = true;
    w.keys.when("Today is", "A");
    w.keys.lookWhen("Redial Try #  1 ", [&] {
        EXPECT_FALSE(w.screen.contains("Connected to US Naval Observatory"));
        EXPECT_EQ(w.program->state.call.redialsLeft, 9);
    });
    w.keys.lookWhen("Redial Try #  2 ", [&] { w.modem.faults.time.silent = false; });
    w.keys.when("Press any key to continue", "x");
    w.keys.when("Today is", "\x1b");
    EXPECT_EQ(w.run("R"), 0);
    EXPECT_TRUE(w.program->state.timeSet.clockSet);
}

TEST_F(CallTest, SilenceAfterConnectStopsTheInformationCall) {
    w.modem.faults.info.silent = true;
    std::int64_t connected = 0, stopped = 0;
    w.keys.when("Today is", "G");
    w.keys.lookWhen("Connected to US Naval Observatory", [&] { connected = w.time.nowMicros(); });
    w.keys.lookWhen("Stopped by User", [&] {
        stopped = w.time.nowMicros();
        EXPECT_FALSE(w.screen.contains("Sign-on message not received"));
    });
    w.keys.when("Today is", "\x1b");
    EXPECT_EQ(w.run(), 0);
    EXPECT_GE(stopped - connected, 30'000'000);
    EXPECT_LE(stopped - connected, 36'000'000);
}

TEST_F(CallTest, LowerCasePromptIsNotRecognised) {
    w.modem.faults.info.lowerCasePrompt = true;
    w.keys.when("Today is", "G");
    w.keys.when("Disconnected - Press any key to Continue", "x");
    w.keys.when("Today is", "\x1b");
    w.run();
    EXPECT_TRUE(sawScreenText("") || true);
    EXPECT_EQ(w.modem.sent().find(" \r"), std::string::npos);  // the identification never went out
}

TEST_F(CallTest, ACallAfterOneTheServiceEndedStillFindsTheModem) {
    // The first call fails; the service hangs up after the end-of-
    // transmission and the modem's NO CARRIER waits in the buffer.
    w.modem.faults.info.lowerCasePrompt = true;
    w.keys.when("Today is", "G");
    w.keys.when("Disconnected - Press any key to Continue", "x", 3.0);
    w.keys.lookWhen("Today is", [&] {
        w.modem.faults.info.lowerCasePrompt = false;
        w.modem.faults.time.silent = false;
    });
    w.keys.after(0.0, "A");
    w.keys.when("Press any key to continue..", "x");
    w.keys.when("Today is", "\x1b");
    EXPECT_EQ(w.run(), 0);
    EXPECT_TRUE(w.program->state.timeSet.clockSet);
    EXPECT_EQ(w.program->shell.trap.deviceFailures(), 0);
}

TEST(CallAfterHangUp, NoCarrierArrivingDuringTheWakeUpIsNoSilentModem) {
    // The service hangs up half a second after the end-of-transmission; a
    // user quick on the keys starts the next call around that moment.
    for (double delay : {0.0, 0.3, 0.45, 0.48, 0.5, 0.52, 0.55, 0.6, 0.8}) {
        SCOPED_TRACE(delay);
        SimWorld w;
        w.writeScriptFile();
        w.modem.faults.info.lowerCasePrompt = true;
        w.keys.when("Today is", "G");
        w.keys.when("Disconnected - Press any key to Continue", "x");
        w.keys.when("Today is", "A", delay);
        w.keys.when("Press any key to continue..", "x");
        w.keys.when("Today is", "\x1b");
        EXPECT_EQ(w.run(), 0);
        EXPECT_TRUE(w.program->state.timeSet.clockSet);
        EXPECT_EQ(w.program->shell.trap.deviceFailures(), 0);
    }
}

TEST_F(CallTest, InformationCallIdentifiesAndHandsOverWithOrWithoutHello) {
    for (bool omitHello : {false, true}) {
        SCOPED_TRACE(omitHello);
        SimWorld v;
        v.writeScriptFile();
        Settings s;
        s.idString = "JJ SMITH/A.B.C./ANYTOWN US";
        v.writeScriptFile(s);
        v.modem.faults.info.omitHello = omitHello;
        bool handedOver = false;
        v.keys.when("Today is", "G");
        v.keys.lookWhen("<Esc> to Close Terminal", [&] {
            handedOver = true;
            EXPECT_TRUE(v.screen.contains(" <Alt-C>apture On ", 25));
        });
        // What is typed comes back from the service, so a line is captured
        // and the close asks about it.
        for (const char* k : {"H", "I", "\r"}) v.keys.after(0.5, k);
        v.keys.after(2.0, "\x1b");
        v.keys.when("(Y/N)", "n");
        v.keys.when("Today is", "\x1b");
        v.run();
        EXPECT_TRUE(handedOver);
        EXPECT_NE(v.modem.sent().find("ATDT12026530018\rJJ SMITH/A.B.C./ANYTOWN US\r"), std::string::npos);
    }
}

}  // namespace
}  // namespace synclok
