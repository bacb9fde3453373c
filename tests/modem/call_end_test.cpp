// Calls that end under the program: the carrier lost (the modem's
// no-carrier message with --carrier=text, the DCD line dropping with
// --carrier=dcd) and the modem's device vanishing, in every phase of an
// automatic call and in each of its modes (a set, --query, a feed). Each
// ends at once as an ordinary failed call: its notice, the run's result
// line, exit 1, nothing set and nothing that came after the loss used.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>

#include "modem/dialogue.h"
#include "sim/sim_service.h"
#include "support/recording_feed.h"
#include "support/script_port.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

using testing::RecordingFeed;
using testing::SimWorld;
using testing::utcMicros;

constexpr const char* kBanner = "Connected to US Naval Observatory";
constexpr const char* kAnyTimeLine = " UTC";
constexpr const char* kNoTimeSignal = "Time Signal NOT Received";
constexpr const char* kNotCompleted = "Unable to Complete Call";

// What the run was for, and so how its failure's result line starts.
enum class Mode { Set, Query, Feed };

const char* prefixOf(Mode m) {
    switch (m) {
    case Mode::Set: return "clock not set: ";
    case Mode::Query: return "offset not measured: ";
    case Mode::Feed: return "not fed: ";
    }
    return "";
}

const char* modeName(Mode m) { return m == Mode::Set ? "Set" : m == Mode::Query ? "Query" : "Feed"; }

// A world with the computer clock 3 s off, set up for mode; samples marks
// asked for (0: the mode's own number).
struct Rig {
    Rig(Mode mode, int samples) : w(utcMicros(1991, 6, 15, 15, 30, 0), 3.0) {
        w.writeScriptFile(settings);
        w.options.samples = samples;
        w.options.query = mode == Mode::Query;
        if (mode == Mode::Feed) {
            w.peers.feeds = {&feed};
            w.options.chronySock = "/run/test.sock";
        }
    }
    // Runs the automatic call and notes how long after `since` it ended.
    int run() {
        const int status = w.run("A");
        endedAfterMicros = w.time.nowMicros() - since;
        return status;
    }
    // Marks the moment the loss was brought about.
    void now() { since = w.time.nowMicros(); }

    Settings settings;
    SimWorld w;
    RecordingFeed feed;
    std::int64_t since = 0;
    std::int64_t endedAfterMicros = 0;
};

// ---- The carrier lost ---------------------------------------------------

struct LossCase {
    const char* name;
    bool fromText;         // --carrier=text; else dcd
    int samples;           // marks asked for; 0 for the mode's own
    std::size_t mostFed;   // samples a feed may have had before the loss
    std::function<void(Rig&)> inject;
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

// The modem's message in what the service sends, its lines going on after
// it as a line that never hung up would: none of them may be used.
void messageInPlaceOfTheFirstLine(Rig& r) {
    r.w.modem.faults.time.lineOverrides = {"NO CARRIER"};
    r.w.keys.lookWhen(kBanner, [&r] { r.now(); });
}
void messageInsideTheFirstLine(Rig& r) {
    r.w.modem.faults.time.lineOverrides = {"48422 166 15\r\nNO CARRIER"};
    r.w.keys.lookWhen(kBanner, [&r] { r.now(); });
}
void messageInPlaceOfTheFirstMark(Rig& r) {
    r.w.modem.faults.time.markOverrides = {"NO CARRIER"};
    r.w.keys.lookWhen(kAnyTimeLine, [&r] { r.now(); });
}
void messageInPlaceOfTheThirdMark(Rig& r) {
    r.w.modem.faults.time.markOverrides = {"", "", "NO CARRIER"};
    r.w.keys.lookWhen(kAnyTimeLine, [&r] { r.now(); });
}
// The real loss: the modem says so (unless quiet) and its DCD drops.
void lostAfterTheFirstLine(Rig& r) {
    r.w.keys.lookWhen(kAnyTimeLine, [&r] {
        r.now();
        r.w.modem.faults.carrierLostAfter = 0;
    });
}
void lostBeforeAnyLine(Rig& r) {
    r.w.keys.lookWhen(kBanner, [&r] {
        r.now();
        r.w.modem.faults.carrierLostAfter = 0;
    });
}
// A modem that reports nothing (Q1): only its DCD line tells.
void quietModem(Rig& r) {
    r.settings.setUpString = "ATE1F1M1Q1V1S0=0";
    r.w.writeScriptFile(r.settings);
}

const LossCase kLosses[] = {
    {"MessageBeforeALine", true, 0, 0, messageInPlaceOfTheFirstLine},
    {"MessageInsideALine", true, 0, 0, messageInsideTheFirstLine},
    {"MessageAfterALine", true, 0, 0, messageInPlaceOfTheFirstMark},
    {"MessageBetweenMarks", true, 5, 2, messageInPlaceOfTheThirdMark},
    {"MessageAfterALineSingleMark", true, 1, 0, messageInPlaceOfTheFirstMark},
    {"CarrierLostAfterALine", true, 0, 0, lostAfterTheFirstLine},
    {"DcdDropsBeforeALine", false, 0, 0, [](Rig& r) {
         quietModem(r);
         lostBeforeAnyLine(r);
     }},
    {"DcdDropsAfterALine", false, 0, 0, [](Rig& r) {
         quietModem(r);
         lostAfterTheFirstLine(r);
     }},
    {"DcdDropsAfterALineSingleMark", false, 1, 0, [](Rig& r) {
         quietModem(r);
         lostAfterTheFirstLine(r);
     }},
};

class LostCarrierTest : public ::testing::TestWithParam<std::tuple<LossCase, Mode>> {};

TEST_P(LostCarrierTest, EndsTheCallAtOnceAndUsesNothingAfterIt) {
    const auto& [c, mode] = GetParam();
    Rig r(mode, c.samples);
    r.w.options.carrierFromText = c.fromText;
    c.inject(r);
    EXPECT_EQ(r.run(), 1) << r.w.program->shell.ending.resultLine();
    EXPECT_EQ(r.w.program->shell.ending.resultLine(), std::string(prefixOf(mode)) + kNoTimeSignal);
    EXPECT_TRUE(r.w.screen.contains(kNoTimeSignal));
    EXPECT_EQ(r.w.utc.sets(), 0);
    EXPECT_EQ(r.w.utc.offsetMicros(), 3 * kMicros);
    EXPECT_LE(r.feed.samples.size(), c.mostFed);
    // Not after the framing's window or the line's 30 s of silence: the
    // hang-up's own flush of what was left is all that follows.
    EXPECT_GT(r.since, 0) << "the loss was never brought about";
    EXPECT_LT(r.endedAfterMicros, 4 * kMicros);
}

INSTANTIATE_TEST_SUITE_P(Calls, LostCarrierTest,
                         ::testing::Combine(::testing::ValuesIn(kLosses),
                                            ::testing::Values(Mode::Set, Mode::Query, Mode::Feed)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + modeName(std::get<1>(info.param));
                         });

// ---- The device vanished ------------------------------------------------

struct VanishCase {
    const char* name;
    int samples;
    const char* notice;  // the phase's failure notice
    std::function<void(Rig&)> inject;
};

void PrintTo(const VanishCase& c, std::ostream* os) { *os << c.name; }

// Gone at once, whenever the screen shows text.
std::function<void(Rig&)> goneWhen(const char* text) {
    return [text](Rig& r) { r.w.keys.lookWhen(text, [&r] { r.w.modem.faults.deviceGoneAfter = 0; }); };
}
// Gone this long after the port was opened.
std::function<void(Rig&)> goneAfter(double seconds) {
    return [seconds](Rig& r) { r.w.modem.faults.deviceGoneAfter = static_cast<std::int64_t>(seconds * kMicros); };
}

const VanishCase kVanishings[] = {
    {"SettingUpTheModem", 0, kNotCompleted, goneAfter(0.5)},
    {"Dialing", 0, kNotCompleted, goneWhen("Dialing U.S. Naval Observatory")},
    {"WaitingForTheCarrier", 0, kNotCompleted, goneAfter(9)},
    {"InTheDialogue", 0, kNoTimeSignal, goneWhen(kBanner)},
    {"WaitingForTheMark", 1, kNoTimeSignal, goneWhen(kAnyTimeLine)},
    {"AmongTheMarks", 5, kNoTimeSignal, goneWhen(kAnyTimeLine)},
};

class VanishedDeviceTest : public ::testing::TestWithParam<std::tuple<VanishCase, Mode>> {};

TEST_P(VanishedDeviceTest, IsAFailedCallNamingTheDevice) {
    const auto& [c, mode] = GetParam();
    Rig r(mode, c.samples);
    c.inject(r);
    EXPECT_EQ(r.run(), 1) << r.w.program->shell.ending.exitMessage;
    EXPECT_EQ(r.w.program->shell.ending.resultLine(), std::string(prefixOf(mode)) + "device disconnected: /dev/ttyS0");
    EXPECT_EQ(r.w.program->shell.ending.exitMessage, "");
    EXPECT_TRUE(r.w.screen.contains(c.notice)) << c.notice;
    EXPECT_TRUE(r.w.screen.contains("device disconnected: /dev/ttyS0"));
    EXPECT_EQ(r.w.utc.sets(), 0);
    EXPECT_EQ(r.w.utc.offsetMicros(), 3 * kMicros);
    EXPECT_FALSE(r.w.program->modem.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Calls, VanishedDeviceTest,
                         ::testing::Combine(::testing::ValuesIn(kVanishings),
                                            ::testing::Values(Mode::Set, Mode::Query, Mode::Feed)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + modeName(std::get<1>(info.param));
                         });

// The carrier lost, and the device gone while the failed call hangs up (a
// modem unplugged, or a simulator that ends with its last call): the call
// failed once, for the first reason, and the device's going is said below.
// On a script, so that the bytes after the modem's message are in when the
// call ends, as they are on a loaded machine.
class GoneWhileHangingUpTest : public ::testing::TestWithParam<Mode> {};

TEST_P(GoneWhileHangingUpTest, TheFirstFailureIsTheResult) {
    const Mode mode = GetParam();
    Rig r(mode, 5);
    r.w.options.carrierFromText = true;
    const std::int64_t first = r.w.time.nowMicros() / kMicros + 1;
    testing::ScriptPort port(r.w.time);
    port.carrierOn = true;
    port.at(0.2, timeLineFor(first) + "\r\n").at(1.0, "*\r\n").at(1.2, timeLineFor(first + 1) + "\r\n");
    port.at(1.9, "\r\nNO CARRIER\r\n");
    r.w.keys.lookWhen(kNoTimeSignal, [&port] { port.vanish(); });
    Program& p = r.w.build({.port = &port});
    p.shell.trap.install();
    p.modem.open("COM1:1200,e,7,1,rs,cs,ds,asc");
    CallState& call = p.state.call;
    call.timeSetMode = call.automaticMode = true;
    call.dialed = call.reachedService = call.carrierUp = true;
    Next n = testing::timeSetFromTheDialogue(p);
    for (int steps = 0; n != Next::End && steps < 20; ++steps) {
        try {
            switch (n) {
            case Next::TimeSignalNotReceived: n = timeSignalNotReceived(p.call()); break;
            case Next::DeviceDisconnected: n = deviceDisconnected(p.call()); break;
            default: FAIL() << "went on to " << static_cast<int>(n);
            }
        } catch (const Jump& j) {
            n = j.next;
        }
    }
    EXPECT_EQ(n, Next::End);
    EXPECT_EQ(p.shell.ending.resultLine(), std::string(prefixOf(mode)) + kNoTimeSignal);
    int notices = 0;
    for (int row = 1; row <= 25; ++row) notices += r.w.screen.rowText(row).find(kNoTimeSignal) != std::string::npos;
    EXPECT_EQ(notices, 1) << "the notice is said once";
    EXPECT_TRUE(r.w.screen.contains("device disconnected: /dev/ttyS0"));
    EXPECT_EQ(r.w.utc.sets(), 0);
    EXPECT_EQ(r.feed.samples.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Calls, GoneWhileHangingUpTest, ::testing::Values(Mode::Set, Mode::Query, Mode::Feed),
                         [](const auto& info) { return std::string(modeName(info.param)); });

}  // namespace
}  // namespace synclok
