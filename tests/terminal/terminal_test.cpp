// The manual terminal against a scripted serial device: what received bytes
// do to the screen, what typed keys put on the line, the capture switch,
// the close with and without captured lines, and key M from the main screen.
#include "terminal/terminal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <optional>
#include <vector>

#include "modem/dial.h"
#include "modem/line.h"
#include "platform/port_core.h"
#include "support/core_port.h"
#include "support/screen_text.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

using testing::SimWorld;

// A serial device whose received bytes arrive at scheduled fake times, and
// which logs what it is sent. With echo on it answers every command line
// the way a Hayes modem with E1 does: the line, then OK. Its buffer and
// errors are the real port's (PortCore).
class ScriptedPort : public testing::CorePort {
public:
    // Bytes to arrive seconds after the present fake time.
    void receive(double seconds, std::string bytes) {
        schedule_.emplace(time->nowMicros() + static_cast<std::int64_t>(seconds * 1e6), std::move(bytes));
    }

    void open(const std::string& device, const LineParameters& params) override {
        CorePort::open(device, params);
        ++opens;
    }
    void onWrite(std::string_view b) override {
        sent += b;
        if (!echo) return;
        command_ += b;
        for (std::size_t cr; (cr = command_.find('\r')) != std::string::npos; command_.erase(0, cr + 1))
            receive(0.05, command_.substr(0, cr) + "\r\nOK\r\n");
    }
    bool carrier() override { return false; }
    void pump() override {
        while (!schedule_.empty() && schedule_.begin()->first <= time->nowMicros()) {
            core_.receive(schedule_.begin()->second, worldByteTime(time->nowMicros()));
            schedule_.erase(schedule_.begin());
        }
    }
    std::optional<std::int64_t> nextEvent() const override {
        if (schedule_.empty()) return std::nullopt;
        return schedule_.begin()->first;
    }

    const FakeTime* time = nullptr;
    bool echo = false;
    std::string sent;
    int opens = 0;

private:
    std::multimap<std::int64_t, std::string> schedule_;
    std::string command_;
};

const std::string kStatusOff = " <Esc> to Close Terminal  <Alt-C>apture Off ";
const std::string kStatusOn = " <Esc> to Close Terminal  <Alt-C>apture On ";

// A program built but not run, its modem channel open, as the information
// call leaves it; runTerminal is called directly.
class TerminalTest : public ::testing::Test {
protected:
    TerminalTest() {
        port.time = &w.time;
        w.build();
        p().shell.trap.install();
        openChannel();
    }
    Program& p() { return *w.program; }
    State& st() { return p().state; }
    void openChannel() {
        st().call.deviceString = formDeviceString("COM1:");
        p().modem.open(st().call.deviceString);
    }
    // Runs the terminal until Esc, which comes after the scripted keys;
    // returns the screen and the bytes sent as they were just before it.
    struct Seen {
        ScreenBuffer screen;
        std::string sent;
        int row = 0, column = 0;
        Next next = Next::End;
    };
    // answer: the key for the save question, when lines were captured.
    Seen runUntilEsc(double lookAfter = 1.0, std::string answer = {}) {
        Seen seen;
        w.keys.look(lookAfter, [&] {
            seen.screen = w.screen;
            seen.sent = port.sent;
            seen.row = st().terminal.row;
            seen.column = st().terminal.column;
        });
        w.keys.after(0.0, "\x1b");
        if (!answer.empty()) w.keys.when(" Save Capture Buffer to Disk ? (Y/N) ", answer);
        seen.next = runTerminal(p().terminalSession());
        return seen;
    }

    ScriptedPort port;
    SimWorld w{testing::utcMicros(1991, 6, 15, 15, 30, 0), 0, &port};
};

TEST_F(TerminalTest, ReceivedBytesOnTheScreen) {
    struct Shown {
        int row, column;
        std::string text;
    };
    struct Case {
        const char* name;
        int startRow, startColumn;
        std::string bytes;
        std::vector<Shown> shown;
        int endRow, endColumn;
        int beeps = 0;
    } cases[] = {
        {"A CR LF B: the line feed changes nothing", 5, 1, "A\r\nB", {{5, 1, "A "}, {6, 1, "B "}}, 6, 2},
        {"backspace erases and stops at column 1", 5, 1, "AB\b\b\bC", {{5, 1, "C  "}}, 5, 2},
        {"backspace at column 1 stays there", 7, 1, "\b", {{7, 1, "  "}}, 7, 1},
        {"bell sounds and draws nothing", 5, 4, "\a", {{5, 1, "     "}}, 5, 4, 1},
        {"28 and 29 move without writing", 5, 1, "AB\x1d\x1dX\x1cY", {{5, 1, "XBY "}}, 5, 4},
        {"control, high and unlisted bytes are dropped", 5, 1,
         std::string("A\x01\x1b[2J\x0c\x09\x0b\x1e\x1f\x1a\xe9\xff\"~|`") + std::string(1, '\0') + "B",
         {{5, 1, "A[2JB "}}, 5, 6},
        {"text wraps after column 80", 5, 75, "ABCDEFGH", {{5, 75, "ABCDEF"}, {6, 1, "GH "}}, 6, 3},
        {"row 24 scrolls rows 1 to 24 only", 24, 1, "L1\rL2\r", {{22, 1, "L1 "}, {23, 1, "L2 "}, {24, 1, "   "}},
         24, 1},
        {"a terminal that never ran starts at row 24, column 1", 0, 0, "Z", {{24, 1, "Z "}}, 24, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.screen.resetTextArea();
        w.screen.clear();
        if (!p().modem.isOpen()) openChannel();
        st().terminal.row = c.startRow;
        st().terminal.column = c.startColumn;
        const int beepsBefore = w.screen.beeps();
        port.receive(0.2, c.bytes);
        Seen seen = runUntilEsc();
        for (const auto& s : c.shown) EXPECT_EQ(seen.screen.textAt(s.row, s.column, int(s.text.size())), s.text);
        EXPECT_EQ(seen.screen.rowText(25).substr(0, kStatusOff.size()), kStatusOff);
        EXPECT_EQ(seen.row, c.endRow);
        EXPECT_EQ(seen.column, c.endColumn);
        EXPECT_EQ(seen.screen.beeps() - beepsBefore, c.beeps);
        EXPECT_EQ(seen.next, Next::StartupSequence);
    }
}

// Received bells ring the user's terminal at most once a second, however
// many the line sends; the capture keeps every one of them.
TEST_F(TerminalTest, ReceivedBellsRingAtMostOnceASecond) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, std::string>> received;  // seconds after the start, bytes
        int rings;
    } cases[] = {
        {"a flood of 14000 at once", {{0.1, std::string(14000, '\a')}}, 1},
        {"one a tenth of a second for 2.5 s",
         [] {
             std::vector<std::pair<double, std::string>> r;
             for (int i = 0; i < 25; ++i) r.push_back({0.1 + 0.1 * i, "\a"});
             return r;
         }(),
         3},
        {"two, 1.5 s apart", {{0.1, "\a"}, {1.6, "\a"}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!p().modem.isOpen()) openChannel();
        st().terminal.captureOn = true;
        st().terminal.row = 5;
        st().terminal.column = 1;
        std::string all;
        for (const auto& [at, bytes] : c.received) {
            port.receive(at, bytes);
            all += bytes;
        }
        port.receive(3.0, "text\r");
        const int beeps = w.screen.beeps();
        w.keys.after(0.0, "");  // the case's own start
        w.keys.look(3.5, [&] {
            EXPECT_EQ(w.screen.beeps() - beeps, c.rings);
            EXPECT_EQ(w.screen.textAt(5, 1, 5), "text ");
            ASSERT_FALSE(st().terminal.capture.lines.empty());
            // A captured line is cut where the line reader would cut it.
            EXPECT_EQ(st().terminal.capture.lines.back(), (all + "text").substr(0, kMaxLineLength) + "\r\n");
        });
        w.keys.after(0.0, "\x1b");
        w.keys.when(" Save Capture Buffer to Disk ? (Y/N) ", "n");
        runTerminal(p().terminalSession());
    }
}

TEST_F(TerminalTest, ScrollingLeavesTheStatusLineAlone) {
    st().terminal.row = 24;
    st().terminal.column = 1;
    std::string many;
    for (int i = 0; i < 40; ++i) many += "line " + std::to_string(i) + "\r";
    port.receive(0.2, many);
    Seen seen = runUntilEsc();
    EXPECT_EQ(seen.screen.textAt(23, 1, 8), "line 39 ");
    EXPECT_EQ(seen.screen.textAt(1, 1, 8), "line 17 ");
    EXPECT_EQ(seen.screen.rowText(25).substr(0, kStatusOff.size()), kStatusOff);
    EXPECT_EQ(seen.screen.cell(25, 1).bg, p().shell.colours.highlight.bg);
    EXPECT_EQ(seen.screen.cell(23, 1).bg, p().shell.colours.normal.bg);
}

TEST_F(TerminalTest, TypedKeysGoOutUnchangedAndUnechoed) {
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        std::string sent;
    } cases[] = {
        {"AT and Return", {"A", "T", "\r"}, "AT\r"},
        {"an arrow key: zero and its scan code", {key::extended(key::kUp)}, std::string("\0\x48", 2)},
        {"F1 and Del", {key::extended(key::kF1), key::extended(key::kDel)}, std::string("\0\x3b\0\x53", 4)},
        {"Ctrl-S and a line feed", {"\x13", "\n"}, "\x13\n"},
        {"Alt-C twice sends nothing", {key::extended(key::kAltC), key::extended(key::kAltC)}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.screen.resetTextArea();
        w.screen.clear();
        if (!p().modem.isOpen()) openChannel();
        port.sent.clear();
        st().terminal.row = 10;
        st().terminal.column = 5;
        for (const auto& k : c.keys) w.keys.after(0.1, k);
        Seen seen = runUntilEsc(0.5);
        EXPECT_EQ(seen.sent, c.sent);
        for (int r = 1; r <= 24; ++r) EXPECT_EQ(seen.screen.rowText(r), std::string(80, ' ')) << "row " << r;
        EXPECT_EQ(seen.screen.rowText(25).substr(0, kStatusOff.size()), kStatusOff);
        EXPECT_EQ(seen.row, 10);
        EXPECT_EQ(seen.column, 5);
        EXPECT_FALSE(st().terminal.captureOn);
    }
}

TEST_F(TerminalTest, ReceivedTextIsShownAfterAnArrowKey) {
    st().terminal.row = 3;
    st().terminal.column = 1;
    w.keys.after(0.1, key::extended(key::kRight));
    w.keys.look(0.0, [&] { port.receive(0.1, "after"); });
    Seen seen = runUntilEsc(0.5);
    EXPECT_EQ(seen.sent, std::string("\0\x4d", 2));
    EXPECT_EQ(seen.screen.textAt(3, 1, 6), "after ");
}

TEST_F(TerminalTest, AltCSwitchesCaptureAndRewritesTheStatusLine) {
    st().terminal.row = 8;
    st().terminal.column = 2;
    std::vector<std::string> status;
    std::vector<bool> captureOn;
    auto note = [&] {
        status.push_back(w.screen.rowText(25).substr(0, kStatusOff.size()));
        captureOn.push_back(st().terminal.captureOn);
    };
    w.keys.look(0.2, note);
    w.keys.after(0.1, key::extended(key::kAltC));
    w.keys.look(0.1, note);
    // Between the switches received text goes on where it was.
    w.keys.look(0.0, [&] { port.receive(0.05, "cap\r"); });
    w.keys.after(0.3, key::extended(key::kAltC));
    w.keys.look(0.1, note);
    w.keys.look(0.0, [&] { port.receive(0.05, "not\r"); });
    w.keys.look(0.3, [&] {
        EXPECT_EQ(w.screen.textAt(8, 2, 4), "cap ");
        EXPECT_EQ(w.screen.textAt(9, 1, 4), "not ");
        EXPECT_EQ(w.screen.textAt(25, 26, 19), " <Alt-C>apture Off ");
        EXPECT_EQ(w.screen.cell(25, 44).bg, p().shell.colours.highlight.bg);
        EXPECT_EQ(w.screen.textTop(), 1);
        EXPECT_EQ(w.screen.textBottom(), 24);
    });
    w.keys.look(0.0, [&] {
        ASSERT_EQ(st().terminal.capture.lines.size(), 1u);
        EXPECT_EQ(st().terminal.capture.lines[0], "cap\r\n");
    });
    Seen seen = runUntilEsc(0.1, "n");
    // The shorter text leaves the longer one's last blank behind it.
    EXPECT_EQ(status, (std::vector<std::string>{kStatusOff, kStatusOn + " ", kStatusOff}));
    EXPECT_EQ(captureOn, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(seen.sent, "");
}

TEST_F(TerminalTest, BackspaceKeySendsEightAndErasesLocally) {
    st().terminal.row = 4;
    st().terminal.column = 1;
    port.receive(0.1, "AB");
    w.keys.after(0.3, "\b");
    w.keys.look(0.1, [&] {
        EXPECT_EQ(w.screen.textAt(4, 1, 3), "A  ");
        EXPECT_EQ(st().terminal.column, 2);
    });
    w.keys.after(0.0, "\b");
    w.keys.after(0.1, "\b");  // at column 1: the bell, nothing erased beyond
    const int beeps = w.screen.beeps();
    Seen seen = runUntilEsc(0.1);
    EXPECT_EQ(seen.sent, "\b\b\b");
    EXPECT_EQ(seen.screen.textAt(4, 1, 3), "   ");
    EXPECT_EQ(seen.column, 1);
    EXPECT_EQ(seen.screen.beeps() - beeps, 1);
}

TEST_F(TerminalTest, BytesWaitingAtTheStartAreDiscarded) {
    st().terminal.row = 2;
    st().terminal.column = 1;
    port.receive(0.0, "old chatter\r");
    port.pump();
    w.keys.look(3.0, [&] { port.receive(0.1, "new"); });
    Seen seen = runUntilEsc(0.5);
    EXPECT_FALSE(seen.screen.contains("old"));
    EXPECT_EQ(seen.screen.textAt(2, 1, 4), "new ");
}

TEST_F(TerminalTest, ALaterRunGoesOnWhereTheLastOneStopped) {
    port.receive(0.1, "AB");
    Seen first = runUntilEsc(0.5);
    EXPECT_EQ(first.screen.textAt(24, 1, 3), "AB ");
    EXPECT_EQ(st().terminal.row, 24);
    EXPECT_EQ(st().terminal.column, 3);
    openChannel();
    port.receive(0.1, "C");
    Seen second = runUntilEsc(0.5);
    EXPECT_EQ(second.screen.textAt(24, 1, 4), "  C ");
}

TEST_F(TerminalTest, EscClosesTheChannelAndClearsTheScreen) {
    port.receive(0.1, "no line end");
    st().terminal.captureOn = true;
    const std::int64_t before = w.time.nowMicros();
    Seen seen = runUntilEsc(0.5);
    EXPECT_EQ(seen.next, Next::StartupSequence);
    EXPECT_EQ(st().terminal.capture.line, "no line end");
    EXPECT_TRUE(st().terminal.capture.lines.empty());
    EXPECT_FALSE(p().modem.isOpen());
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.sent, "\x1a");  // the channel's own close
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(w.screen.rowText(r), std::string(80, ' ')) << "row " << r;
    EXPECT_EQ(w.screen.textTop(), 1);
    EXPECT_EQ(w.screen.textBottom(), 25);
    // No question, no pause.
    EXPECT_LT(w.time.nowMicros() - before, 2 * kMicros);
    EXPECT_TRUE(w.files.files.empty());
}

TEST_F(TerminalTest, CapturedLinesAreOfferedAndSavedAtTheClose) {
    st().terminal.captureOn = true;
    st().terminal.row = 1;
    st().terminal.column = 1;
    port.receive(0.1, "A\r\nB\b\x01\r\nC\r\nrest");
    // A received backspace erases on the screen only: the captured line
    // keeps the character, and holds no backspace.
    w.keys.look(1.0, [&] {
        EXPECT_EQ(st().terminal.capture.lines.size(), 3u);
        EXPECT_EQ(w.screen.textAt(2, 1, 2), "  ");
        EXPECT_EQ(w.screen.textAt(4, 1, 5), "rest ");
    });
    w.keys.after(0.0, "\x1b");
    w.keys.when(" Save Capture Buffer to Disk ? (Y/N) ", "Y");
    EXPECT_EQ(runTerminal(p().terminalSession()), Next::StartupSequence);
    ASSERT_EQ(w.files.files.count("usnocap1.txt"), 1u);
    EXPECT_EQ(w.files.files["usnocap1.txt"], "Recorded - 11:30:01 06-15-1991\r\nA\r\nB\r\nC\r\n");
    EXPECT_TRUE(w.screen.contains(" Captured data saved in 'USNOCAP1.TXT' ", 12));
}

// Keys typed faster than the terminal passes, a paste: each goes out in a
// pass of its own, yet none waits for the line, and an Esc behind them
// brings the question up at once.
TEST_F(TerminalTest, EscBehindAPasteBringsTheQuestionUpAtOnce) {
    st().terminal.captureOn = true;
    port.receive(0.1, "line\r");
    const std::string paste(300, 'x');
    std::int64_t typedAt = 0, askedAt = 0;
    w.keys.look(0.5, [&] { typedAt = w.time.nowMicros(); });
    for (char ch : paste) w.keys.after(0.0, std::string(1, ch));
    w.keys.after(0.0, "\x1b");
    w.keys.lookWhen(" Save Capture Buffer to Disk ? (Y/N) ", [&] { askedAt = w.time.nowMicros(); });
    w.keys.after(0.0, "n");
    EXPECT_EQ(runTerminal(p().terminalSession()), Next::StartupSequence);
    EXPECT_EQ(port.sent, paste + "\x1a");
    ASSERT_GT(askedAt, 0);
    EXPECT_LE(askedAt - typedAt, 300'000);
}

TEST_F(TerminalTest, AFullBufferSwitchesCaptureOffAndTheTerminalRunsOn) {
    st().terminal.captureOn = true;
    st().terminal.row = 24;
    st().terminal.column = 1;
    std::string lines;
    for (int i = 0; i < 1000; ++i) lines += "x\r";
    port.receive(0.1, lines);
    w.keys.look(1.0, [&] {
        EXPECT_FALSE(st().terminal.captureOn);
        EXPECT_EQ(st().terminal.capture.lines.size(), 1000u);
        EXPECT_TRUE(w.screen.contains("Capture Buffer full"));
        EXPECT_TRUE(w.screen.contains(" <Alt-C>apture On ", 25));  // the status line is not redrawn
        port.receive(0.1, "more\r");
    });
    w.keys.look(0.5, [&] {
        EXPECT_TRUE(w.screen.contains("more"));
        EXPECT_EQ(st().terminal.capture.lines.size(), 1000u);
    });
    w.keys.after(0.0, "\x1b");
    w.keys.when(" Save Capture Buffer to Disk ? (Y/N) ", "n");
    const int beeps = w.screen.beeps();
    runTerminal(p().terminalSession());
    EXPECT_EQ(w.screen.beeps() - beeps, 1);
    EXPECT_TRUE(st().terminal.capture.lines.empty());
    EXPECT_TRUE(w.files.files.empty());
}

// Ctrl-C typed in the terminal is a key for the line; before and after the
// terminal it is the interrupt that ends the program (the simulated
// keyboard throws what the live loop throws after SIGINT).
TEST(TerminalScenario, CtrlCGoesToTheLineInTheTerminalAndEndsTheProgramElsewhere) {
    ScriptedPort port;
    SimWorld w{testing::utcMicros(1991, 6, 15, 15, 30, 0), 0, &port};
    port.time = &w.time;
    port.echo = true;
    w.writeScriptFile();
    bool typedInTerminal = false, typedAfter = true;
    std::string sent;
    w.keys.when("Today is", "M", 0.3);
    w.keys.lookWhen(" <Esc> to Close Terminal ", [&] { typedInTerminal = w.screen.ctrlCTyped(); });
    w.keys.after(0.1, "\x03");
    w.keys.after(0.1, "\x03");
    w.keys.look(0.1, [&] { sent = port.sent; });
    w.keys.after(0.1, "\x1b");
    w.keys.when("Today is", "", 0.3);
    w.keys.look(0.0, [&] { typedAfter = w.screen.ctrlCTyped(); });
    w.keys.after(0.0, "\x03");
    int signal = 0;
    try {
        w.run();
    } catch (const Terminated& t) {
        signal = t.signal;
    }
    EXPECT_TRUE(typedInTerminal);
    EXPECT_EQ(sent, "ATZ\rATE1F1M1Q0V1S0=0\r\x03\x03");
    EXPECT_FALSE(typedAfter);
    EXPECT_EQ(signal, SIGINT) << "Ctrl-C on the main screen did not end the program";
    EXPECT_TRUE(w.keys.empty());
}

// The device goes away under the terminal after lines were captured: the
// program still ends as the trap decides, but asks about the lines first.
TEST(TerminalScenario, ADeviceThatVanishesStillOffersTheCapturedLines) {
    struct Case {
        const char* name;
        std::string answer;
        bool saved;
    } cases[] = {{"Y saves", "Y", true}, {"N does not", "n", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimWorld w;
        w.writeScriptFile();
        w.modem.faults.deviceGoneAfter = 5 * kMicros;
        w.keys.when("Today is", "M", 0.3);
        w.keys.when(" <Esc> to Close Terminal ", key::extended(key::kAltC));
        for (const char* k : {"A", "T", "\r"}) w.keys.after(0.1, k);
        bool ctrlCTyped = true;
        w.keys.lookWhen(" Save Capture Buffer to Disk ? (Y/N) ", [&] { ctrlCTyped = w.screen.ctrlCTyped(); });
        w.keys.after(0.0, c.answer);
        // Then the call's end, naming the device, and the main screen again.
        bool named = false;
        w.keys.lookWhen("device disconnected: /dev/ttyS0", [&] { named = true; });
        w.keys.when("Disconnected - Press any key to Continue", "x");
        w.keys.when("Today is", std::string(1, key::kEsc), 0.5);
        EXPECT_EQ(w.run(), 0);
        EXPECT_TRUE(w.keys.empty()) << "keys left: " << w.keys.pending();
        EXPECT_FALSE(ctrlCTyped);
        EXPECT_TRUE(named);
        EXPECT_EQ(w.program->shell.ending.exitMessage, "");
        const auto file = w.files.files.find("usnocap1.txt");
        ASSERT_EQ(file != w.files.files.end(), c.saved);
        if (c.saved) {
            EXPECT_EQ(file->second.rfind("Recorded - ", 0), 0u);
            EXPECT_NE(file->second.find("OK\r\n"), std::string::npos);
        }
    }
}

// The device goes while the terminal's modem is being set up, or while
// the terminal runs: the notice stands on its own rows, nothing of the
// set-up's text or of the terminal shows through it.
TEST(TerminalScenario, ADeviceThatVanishesLeavesTheWholeNoticeClean) {
    struct Case {
        const char* name;
        double goneAfterSeconds;
        const char* golden;
    } cases[] = {
        {"while setting up the modem", 2.0, "terminal_device_gone_at_setup"},
        {"while the terminal runs", 6.0, "terminal_device_gone_running"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimWorld w;
        w.writeScriptFile();
        w.modem.faults.deviceGoneAfter = static_cast<std::int64_t>(c.goneAfterSeconds * kMicros);
        w.keys.when("Today is", "M", 0.3);
        std::string shot;
        w.keys.lookWhen("Disconnected - Press any key to Continue",
                        [&] { shot = testing::screenText(w.screen); });
        w.keys.after(0.1, "x");
        w.keys.when("Today is", std::string(1, key::kEsc), 0.5);
        EXPECT_EQ(w.run(), 0);
        EXPECT_TRUE(w.keys.empty()) << "keys left: " << w.keys.pending();
        EXPECT_TRUE(testing::matchesGolden(c.golden, shot));
    }
}

// Key M from the main screen: the modem is woken and set up, the terminal
// shows, and Esc with nothing captured goes back to the main screen.
TEST(TerminalScenario, KeyMThenEscReturnsToTheMainScreenWithoutAQuestion) {
    ScriptedPort port;
    SimWorld w{testing::utcMicros(1991, 6, 15, 15, 30, 0), 0, &port};
    port.time = &w.time;
    port.echo = true;
    w.writeScriptFile();
    bool terminalShown = false;
    w.keys.when("Today is", "M", 0.3);
    w.keys.lookWhen(" <Esc> to Close Terminal ", [&] {
        terminalShown = true;
        EXPECT_EQ(w.screen.rowText(25).substr(0, kStatusOff.size()), kStatusOff);
        // The first clear is in the colours the main screen left: white
        // on red; only what is written later takes the normal colours.
        const ColourPair left = w.program->shell.colours.emphasis;
        for (int r : {1, 12, 24}) {
            EXPECT_EQ(int(w.screen.cell(r, 1).fg), left.fg) << "row " << r;
            EXPECT_EQ(int(w.screen.cell(r, 1).bg), left.bg) << "row " << r;
        }
        EXPECT_FALSE(w.screen.contains("Setting-up Modem"));
        EXPECT_EQ(port.sent, "ATZ\rATE1F1M1Q0V1S0=0\r");
        port.receive(0.1, "hello");
    });
    w.keys.lookWhen("hello", [&] { EXPECT_EQ(w.screen.textAt(24, 1, 6), "hello "); });
    w.keys.after(0.2, "\x1b");
    w.keys.when("Today is", "\x1b");
    EXPECT_EQ(w.run(), 0);
    EXPECT_TRUE(terminalShown);
    EXPECT_TRUE(w.keys.empty());
    EXPECT_EQ(port.opens, 1);
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(w.files.files.count("usnocap1.txt"));
}

}  // namespace
}  // namespace synclok
