// The line reader and the input flush on fake time.
#include "modem/line.h"

#include <gtest/gtest.h>

#include "service/service.h"
#include "support/script_port.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

using testing::ScriptPort;
using testing::SimWorld;

// A program on a scripted serial device, its channel open.
struct Rig {
    Rig() : port(world.time), program(world.build({.port = &port})) {
        program.shell.trap.install();
        program.modem.open("COM1:1200,e,7,1,rs,cs,ds,asc");
    }
    double elapsed() const { return double(world.time.nowMicros() - t0) / 1e6; }

    SimWorld world;
    ScriptPort port;
    Program& program;
    std::int64_t t0 = world.time.nowMicros();
};

class LineTest : public ::testing::Test {
protected:
    double elapsed() const { return rig->elapsed(); }
    std::unique_ptr<Rig> rig = std::make_unique<Rig>();
    ScriptPort& port = rig->port;
    Program& program = rig->program;
    SimWorld& world = rig->world;
};

TEST_F(LineTest, ReadsLinesAsTheyCome) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, std::string>> script;
        int length;
        std::string line;
        double atLeast, atMost;  // seconds the call takes
        LineEnd ended;
    } cases[] = {
        {"echo with CR LF", {{0.1, "ATZ\r\n"}}, 3, "ATZ\r", 0.1, 0.12, LineEnd::CarriageReturn},
        {"LF then CR alone is empty", {{0.1, "\n\r"}}, 3, "", 0.1, 0.12, LineEnd::CarriageReturn},
        {"prompt without CR then silence", {{0.1, "*"}}, 30, "*", 30.0, 31.1, LineEnd::Silence},
        {"nothing at all then silence", {}, 3, "", 3.0, 4.1, LineEnd::Silence},
        {"silence counted from the last byte", {{0.5, "AB"}, {3.0, "C"}, {5.5, "D\r"}}, 3, "ABCD\r", 5.5, 5.52,
         LineEnd::CarriageReturn},
        {"stops at the first CR", {{0.1, "ONE\rTWO\r"}}, 3, "ONE\r", 0.1, 0.12, LineEnd::CarriageReturn},
        {"other bytes kept, Ctrl-Z too", {{0.1, "A\x1a\x07\xff\r"}}, 3, "A\x1a\x07\xff\r", 0.1, 0.12,
         LineEnd::CarriageReturn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        for (const auto& [t, bytes] : c.script) r.port.at(t, bytes);
        const ModemLine line = readModemLine(r.program.call(), c.length);
        EXPECT_EQ(line.text, c.line);
        EXPECT_EQ(line.ended, c.ended);
        EXPECT_EQ(line.completed(), c.ended == LineEnd::CarriageReturn);
        EXPECT_EQ(line.silent(), c.ended == LineEnd::Silence);
        EXPECT_FALSE(line.escaped());
        double took = r.elapsed();
        EXPECT_GE(took, c.atLeast);
        EXPECT_LE(took, c.atMost);
    }
}

// A service's mark is timed by when its byte was read: the line keeps the
// moments of its first byte and of its last byte before the carriage
// return, neither of them a line feed or the carriage return itself.
TEST_F(LineTest, KeepsWhenItsFirstAndLastBytesWereRead) {
    const struct {
        const char* name;
        std::vector<std::pair<double, std::string>> script;
        std::int64_t first, last;  // micros after t0
    } cases[] = {
        {"over three reads", {{0.5, "\nAB"}, {3.0, "C"}, {5.5, "\r"}}, 500'000, 3'000'000},
        {"one byte", {{0.25, "*"}, {0.26, "\r\n"}}, 250'000, 250'000},
        {"cut by silence", {{0.5, "A"}, {1.0, "B"}}, 500'000, 1'000'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        for (const auto& [t, bytes] : c.script) r.port.at(t, bytes);
        const ModemLine line = readModemLine(r.program.call(), 3);
        EXPECT_EQ(line.first.monotonicMicros - r.t0, c.first);
        EXPECT_EQ(line.last.monotonicMicros - r.t0, c.last);
    }
}

TEST_F(LineTest, LineFeedAfterCrStaysForTheNextCallWhichDropsIt) {
    port.at(0.1, "ATZ\r\nOK\r\n");
    EXPECT_EQ(readModemLine(program.call(), 3).text, "ATZ\r");
    EXPECT_EQ(program.modem.waiting(), 5u);
    EXPECT_EQ(readModemLine(program.call(), 3).text, "OK\r");
}

// What Esc means to the call is the caller's to say: the reader only
// reports it.
TEST_F(LineTest, EscInTheIdlePhaseEmptiesTheLineAndLeavesTheCallAlone) {
    port.at(0.1, "PARTIAL");
    world.keys.after(1.0, "\x1b");
    program.state.call.redialsLeft = 10;
    program.state.call.automaticMode = true;
    const ModemLine line = readModemLine(program.call(), 30);
    EXPECT_EQ(line.text, "");
    EXPECT_EQ(line.ended, LineEnd::Esc);
    EXPECT_TRUE(line.escaped());
    EXPECT_FALSE(line.completed());
    EXPECT_FALSE(line.silent());
    EXPECT_NEAR(elapsed(), 1.0, 0.05);
    EXPECT_EQ(program.state.call.redialsLeft, 10);
    EXPECT_TRUE(program.state.call.automaticMode);
}

TEST_F(LineTest, NoiseWithoutCarriageReturnIsCutAtTheCap) {
    std::string noise(3 * kMaxLineLength, 'x');
    port.at(0.1, noise);
    port.at(0.2, "\r");
    std::string line = readModemLine(program.call(), 3).text;
    EXPECT_EQ(line.size(), kMaxLineLength + 1);
    EXPECT_EQ(line.back(), '\r');
}

TEST_F(LineTest, FlushWithNothingArrivingReturnsAfter15Seconds) {
    flushModemInput(program.call());
    EXPECT_GE(elapsed(), 14.5);
    EXPECT_LE(elapsed(), 15.6);
}

TEST_F(LineTest, FlushWithOutputAfter3SecondsReturnsAfter4To5) {
    port.at(3.0, "OK\r\n");
    port.at(3.5, "MORE\r\n");
    port.at(9.0, "LATER");
    EXPECT_EQ(flushModemInput(program.call()), "OK\r\nMORE\r\n");
    EXPECT_GE(elapsed(), 4.0);
    EXPECT_LE(elapsed(), 5.0);
    EXPECT_EQ(program.modem.waiting(), 0u);
    world.time.advanceBy(6'000'000);
    port.pump();
    EXPECT_EQ(program.modem.waiting(), 5u);  // what came after stays
}

TEST_F(LineTest, FlushEndsAtEsc) {
    world.keys.after(2.0, "\x1b");
    flushModemInput(program.call());
    EXPECT_NEAR(elapsed(), 2.0, 0.05);
}

TEST_F(LineTest, SendAddsOneCarriageReturnAndNoLineFeed) {
    sendModemLine(program.call(), "ATDT12027621594");
    sendModemLine(program.call(), "\x04");
    EXPECT_EQ(port.sent, "ATDT12027621594\r\x04\r");
}

TEST_F(LineTest, TextModeExpandsTabsAndDropsLineFeedAfterCr) {
    sendModemRaw(program.call(), "A\tB\r\nC");
    EXPECT_EQ(port.sent, "A       B\rC");
}

// Bytes that may gather in the device before the reader looks again: none
// at a line's start behind a time line or near a mark, the rest of a time
// line otherwise (as long as the service's form has it while the call has
// shown none), and a whole time line more behind a line that cannot be one.
TEST(BytesBeforeMoment, CountsTheBytesThatCannotMatter) {
    const std::string usnoLine = "61405 365 173008 UTC";
    const std::string nistLine = "61405 26-12-31 19:08:05 00 0 +.1 045.0 UTC(NIST) *";
    ASSERT_TRUE(nistService().recognisesTimeLine(nistLine + "\r"));
    ASSERT_TRUE(usnoService().recognisesTimeLine(usnoLine + "\r"));
    const std::size_t usno = usnoLine.size(), nist = nistLine.size(), ptb = 30;
    struct Case {
        const char* name;
        const Service& service;
        std::size_t length;
        std::string soFar;
        int spare;
        LineBefore before = LineBefore::TimeLine;
    } cases[] = {
        {"no time line seen yet: the form's length", usnoService(), 0, "61405", 17},
        {"a line's first byte may be a mark", usnoService(), usno, "", 0},
        {"the CR behind a mark alone sets the clock", usnoService(), usno, "*", 0},
        {"a time line's rest, CR and LF", usnoService(), usno, "6", 21},
        {"a time line nearly done", usnoService(), usno, usnoLine.substr(0, 19), 3},
        {"a time line longer than the last", usnoService(), usno, usnoLine + "     ", 0},
        {"behind a mark: the bytes before the CR that ends its burst", usnoService(), usno, "", 20, LineBefore::MarkLine},
        {"behind a mark, its burst's last byte is due", usnoService(), usno, usnoLine.substr(0, 19), 1,
         LineBefore::MarkLine},
        {"behind a line that is neither", usnoService(), usno, "", 22, LineBefore::Other},
        {"a greeting: its rest, then a whole time line", usnoService(), 0, "SIMUL", 24},
        {"a line that stopped fitting the form", usnoService(), usno, "61405 36x", 24},
        {"a line whose mark ends it, from its start", nistService(), nist, "", 49},
        {"the bytes before a mark that ends the line", nistService(), nist, "6", 48},
        {"the byte before the mark", nistService(), nist, nistLine.substr(0, 48), 1},
        {"the mark itself is due", nistService(), nist, nistLine.substr(0, 49), 0},
        {"a greeting before NIST's time lines", nistService(), 0, "National", 51},
        {"a greeting that begins with a mark character", nistService(), nist, "*** NIST", 0},
        {"the bytes before a CR that is the mark", ptbService(), ptb, "2", 29},
        {"a greeting before PTB's time lines", ptbService(), 0, "PTB ", 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bytesBeforeMoment(c.service, c.length, c.soFar, c.before), c.spare);
    }
}

TEST(BytesBeforeEchoEnds, CountsTheRestOfTheEchoOfWhatWasSent) {
    struct Case {
        std::string soFar;
        int spare;
    } cases[] = {{"", 0}, {"A", 4}, {"ATZ", 2}, {"ATZ1", 1}, {"ATZ1X", 0}, {"OK", 0}};
    for (const auto& c : cases) EXPECT_EQ(bytesBeforeEchoEnds("ATZ1", c.soFar), c.spare) << c.soFar;
}

// On a call, the bytes between the moments that matter may gather from the
// first time line on, at the length the service's form gives until the
// call has shown its own; the first byte of a line behind a time line and
// the mark's line are taken as they come, and the line behind the mark's
// may gather from its start up to the CR that ends the mark's burst.
TEST_F(LineTest, ACallLetsTheBytesBetweenItsMomentsGather) {
    const std::string timeLine = "61405 365 173008 UTC";
    port.at(0.1, "6");
    port.at(0.2, timeLine.substr(1) + "\r\n");
    port.at(1.0, "*");
    port.at(1.1, "\r");
    port.at(1.2, "\n6");
    port.at(1.3, timeLine.substr(1) + "\r\n");
    EXPECT_EQ(readCallLine(program.call(), 3).text, timeLine + "\r");
    EXPECT_EQ(port.sparesAllowed, std::vector<int>{21});
    EXPECT_EQ(program.state.call.timeLineLength, timeLine.size());
    EXPECT_EQ(readCallLine(program.call(), 3).text, "*\r");
    EXPECT_EQ(port.sparesAllowed, std::vector<int>{21}) << "the mark and its CR are taken as they come";
    EXPECT_EQ(readCallLine(program.call(), 3).text, timeLine + "\r");
    EXPECT_EQ(port.sparesAllowed, (std::vector<int>{21, 20, 19}));
}

// On a time-set call the service bounds every read: a line longer than the
// longest it sends is damage the moment it is (the rest of it, up to its
// carriage return, is the same damaged line and not shown), and the call's
// reads end at the service's limit from the carrier, however the bytes drip.
TEST(CallLineLimits, ALineTooLongIsDamageAtOnceAndTheCallEndsAtItsLimit) {
    const Service& usno = usnoService();
    const std::string longest(usno.longestLine, 'x');
    const struct {
        const char* name;
        std::vector<std::pair<double, std::string>> script;
        double secondsLeftOfCall;         // of the service's limit, when the read starts
        std::vector<LineEnd> ended;       // the reads in turn
        std::vector<std::string> texts;
        double atMost;                    // seconds the reads take
    } cases[] = {
        {"a line of the longest passes", {{0.1, longest + "\r"}}, 60, {LineEnd::CarriageReturn}, {longest + "\r"}, 0.2},
        {"one byte more is damage before its CR comes",
         {{0.1, longest + "y"}, {20.0, "z\r"}, {20.1, "NEXT\r"}},
         60,
         {LineEnd::TooLong, LineEnd::TooLong, LineEnd::CarriageReturn},
         {longest + "y", "\r", "NEXT\r"},
         20.2},
        {"a flood: the rest of it is not shown",
         {{0.1, std::string(3 * usno.longestLine, 'x')}},
         60,
         {LineEnd::TooLong, LineEnd::TooLong},
         {longest + "x", ""},
         0.2},
        {"a drip ends at the limit", {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}, {6, "f"}}, 4.5,
         {LineEnd::CallOver, LineEnd::CallOver}, {"abcd", ""}, 4.6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        for (const auto& [t, bytes] : c.script) r.port.at(t, bytes);
        CallState& call = r.program.state.call;
        call.timeSetMode = true;
        call.carrierUp = true;
        r.port.carrierOn = true;
        call.carrierUpMicros = r.t0 - std::llround((usno.callLimitSeconds - c.secondsLeftOfCall) * 1e6);
        for (std::size_t i = 0; i < c.ended.size(); ++i) {
            const ModemLine line = readCallLine(r.program.call(), 30);
            EXPECT_EQ(line.ended, c.ended[i]) << "read " << i;
            EXPECT_EQ(line.text, c.texts[i]) << "read " << i;
        }
        EXPECT_LE(r.elapsed(), c.atMost);
    }
}

}  // namespace
}  // namespace synclok
