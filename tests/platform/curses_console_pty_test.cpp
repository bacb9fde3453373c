// The live console end to end: a child process runs it in a pseudo-terminal
// and the test plays the user at the other side, reading what the terminal
// would show and typing keys. Every wait is bounded; a stuck child is killed.
#include "platform/curses_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "platform/live_loop.h"
#include "platform/signals.h"
#include "support/pty_child.h"

namespace synclok {
namespace {

using Clock = testing::PtyClock;
constexpr auto kPatience = std::chrono::seconds(5);

// A port with nothing behind it.
class IdleSerial : public SerialPort {
public:
    void open(const std::string&, const LineParameters&) override {}
    void close() override {}
    bool isOpen() const override { return false; }
    std::size_t waiting() override { return 0; }
    std::uint8_t readByte() override { return 0; }
    ByteTime lastByteTime() const override { return {}; }
    void write(std::string_view) override {}
    bool carrier() override { return false; }
    void pump() override {}
};

// A child on a pseudo-terminal of the given size, with this file's
// patience for every wait.
class PtyChild : public testing::PtyChild {
public:
    using testing::PtyChild::PtyChild;
    // Reads what the terminal shows until it contains text; false on timeout.
    bool waitFor(const std::string& text) { return testing::PtyChild::waitFor(text, Clock::now() + kPatience); }
    // Reads to the end and waits for the child; its exit status, or -1 when
    // it had to be killed.
    int finish() { return testing::exitCode(testing::PtyChild::finish(kPatience)); }
};

// What the terminal showed after the program gave it back.
std::string afterExit(const std::string& output) {
    const auto leave = output.rfind("\x1b[?1049l");
    return leave == std::string::npos ? std::string() : output.substr(leave);
}

TEST(CursesConsolePtyTest, DrawsGlyphsAndLeavesTheLastScreenBehind) {
    PtyChild child(25, 80, [] {
        CursesConsole console;
        console.start();
        if (!console.hasColours()) return 3;
        console.setColours(14, 4);
        console.locate(1, 1);
        console.print("\xD5\xCD\xCD\xB8");
        console.setColours(7, 0);
        console.locate(2, 1);
        console.print("\xB0\xB1\xB2 ok");
        console.render();
        console.stop(true);
        return 0;
    });
    if (!child.started()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    EXPECT_EQ(child.finish(), 0);

    const std::string& all = child.output();
    const std::string kept = afterExit(all);
    ASSERT_FALSE(kept.empty()) << "the terminal was not given back";
    const std::string drawn = all.substr(0, all.size() - kept.size());
    EXPECT_NE(drawn.find("╒"), std::string::npos);
    EXPECT_NE(drawn.find("░▒▓"), std::string::npos);
    EXPECT_NE(kept.find("\x1b[0;93;41m╒══╕\x1b[0m\r\n"), std::string::npos);
    EXPECT_NE(kept.find("\x1b[0;37;40m░▒▓ ok\x1b[0m\r\n"), std::string::npos);
    EXPECT_EQ(all.find("\xD5"), std::string::npos) << "a raw code page byte reached the terminal";
}

// A screen with text down to row 24 and a result line after it: on a
// terminal of 25 rows the kept screen, the result line and the shell's
// prompt must fit, so the kept screen gives up a row of nothing and its
// banner stays on the terminal's top row.
TEST(CursesConsolePtyTest, TheKeptScreenLeavesRoomForTheResultLineAndThePrompt) {
    PtyChild child(25, 80, [] {
        CursesConsole console;
        console.start();
        console.locate(1, 1);
        console.print("BANNER");
        console.locate(12, 1);
        console.print("middle");
        console.locate(24, 1);
        console.print("bottom");
        console.render();
        const std::string result = "synclok: clock set to 2026-12-31 17:50:00\n";
        console.stop(true, 1);
        std::fputs(result.c_str(), stdout);
        std::fflush(stdout);
        return 0;
    });
    if (!child.started()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    EXPECT_EQ(child.finish(), 0);
    const std::string kept = afterExit(child.output());
    ASSERT_FALSE(kept.empty()) << "the terminal was not given back";
    // Every row it wrote ends in a line end; the prompt needs the 25th row.
    EXPECT_LE(std::count(kept.begin(), kept.end(), '\n'), 24) << kept;
    EXPECT_LT(kept.find("BANNER"), kept.find("middle"));
    EXPECT_LT(kept.find("middle"), kept.find("bottom"));
    EXPECT_LT(kept.find("bottom"), kept.find("clock set to"));
}

// A loop draws, then waits: what it drew must be on the terminal while the
// pass waits, not when the wait is over. The test answers the drawing with
// a key; only a pass that rendered before waiting is woken by it in time.
TEST(CursesConsolePtyTest, WhatWasDrawnReachesTheTerminalBeforeThePassWaits) {
    PtyChild child(25, 80, [] {
        IdleSerial serial;
        FakeTime world;
        CursesConsole console;
        console.start();
        LiveLoop loop(console, serial, world);
        loop.idle();
        console.locate(3, 5);
        console.print("DRAWN BEFORE THE WAIT");
        loop.idleFor(1'000'000);
        const std::string key = console.pollKey();
        console.stop(false);
        return key == "k" ? 0 : 6;
    });
    if (!child.started()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    ASSERT_TRUE(child.waitFor("DRAWN BEFORE THE WAIT"));
    child.type("k");
    EXPECT_EQ(child.finish(), 0) << "the text came only after the pass had waited";
}

// The child reports every key text it receives, as hex, through a pipe.
std::string hex(const std::string& keyText) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : keyText) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class KeyReports {
public:
    KeyReports() { ok_ = ::pipe(fds_) == 0; }
    ~KeyReports() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    bool ok() const { return ok_; }
    void send(const std::string& key) const {
        const std::string line = hex(key) + "\n";
        [[maybe_unused]] auto n = ::write(fds_[1], line.data(), line.size());
    }
    // The next reported key, or "timeout".
    std::string next() {
        const auto deadline = Clock::now() + kPatience;
        while (buffer_.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd fd{fds_[0], POLLIN, 0};
            if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0) return "timeout";
            char chunk[256];
            const ssize_t got = ::read(fds_[0], chunk, sizeof chunk);
            if (got <= 0) return "timeout";
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
        const auto nl = buffer_.find('\n');
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
    }

private:
    int fds_[2] = {-1, -1};
    bool ok_ = false;
    std::string buffer_;
};

constexpr int kEndedBySignal = 42;

// The child of the key tests: a live console that shows text, then reports
// every key it is given until "q" (status 0), Ctrl-C (kEndedBySignal) or
// the time runs out (5).
int reportKeys(KeyReports& reports, const char* text, int seconds) {
    installTerminationHandlers();
    IdleSerial serial;
    FakeTime world;
    CursesConsole console;
    console.start();
    LiveLoop loop(console, serial, world);
    console.locate(1, 1);
    console.print(text);
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    try {
        while (Clock::now() < deadline) {
            loop.idle();
            for (std::string k = console.pollKey(); !k.empty(); k = console.pollKey()) {
                reports.send(k);
                if (k == "q") {
                    console.stop(false);
                    return 0;
                }
            }
        }
    } catch (const Terminated& t) {
        console.stop(false);
        return t.signal == SIGINT ? kEndedBySignal : 4;
    }
    console.stop(false);
    return 5;
}

TEST(CursesConsolePtyTest, SmallTerminalResizeKeysAndCtrlC) {
    KeyReports reports;
    ASSERT_TRUE(reports.ok());
    PtyChild child(20, 70, [&reports] { return reportKeys(reports, "\xB0 READY", 20); });
    if (!child.started()) GTEST_SKIP() << "no pseudo-terminal on this machine";

    ASSERT_TRUE(child.waitFor("SYNCLOK needs a terminal of at least 80 x 25 (this one is 70 x 20)"));
    EXPECT_EQ(child.output().find("READY"), std::string::npos) << "the screen was drawn into a small terminal";

    child.resize(25, 80);
    EXPECT_TRUE(child.waitFor("READY")) << "no redraw after the terminal grew";

    struct Typed {
        const char* bytes;
        const char* reported;
    };
    const Typed typed[] = {
        {"\x1b" "c", "00 2e"},  // Alt-C as a terminal sends it
        {"\x1b", "1b"},         // Esc alone, after the escape delay
        {"\x13", "13"},         // Ctrl-S is not swallowed as XOFF
        {"\x11", "11"},         // nor Ctrl-Q as XON
        {"\x1bOA", "00 48"},    // Up
        {"\x1b[6~", "00 51"},   // PgDn
        {"\x1bOP", "00 3b"},    // F1
        {"\r", "0d"},
        {"\x7f", "08"},
        {"\xc3\xa9", "82"},  // é typed in UTF-8
        {"x", "78"},
    };
    for (const auto& t : typed) {
        child.type(t.bytes);
        EXPECT_EQ(reports.next(), t.reported) << "typed " << hex(t.bytes);
    }

    child.type("\x03");  // Ctrl-C still interrupts
    EXPECT_EQ(child.finish(), kEndedBySignal);
    EXPECT_FALSE(afterExit(child.output()).empty()) << "the terminal was not given back";
}

// Behind the notice nothing of the program can be seen, so a key typed
// then must not act: it is dropped, and the first key after the terminal
// grew is the first the program gets.
TEST(CursesConsolePtyTest, NarrowTerminalNoticeWrapsAndKeysBehindItAreDropped) {
    KeyReports reports;
    ASSERT_TRUE(reports.ok());
    PtyChild child(20, 40, [&reports] { return reportKeys(reports, "READY", 10); });
    if (!child.started()) GTEST_SKIP() << "no pseudo-terminal on this machine";

    // Cut at 40 columns, the notice would lose the terminal's own size.
    ASSERT_TRUE(child.waitFor("(this one is 40 x 20)")) << child.output();
    child.type("a");
    ::poll(nullptr, 0, 300);  // ample time for the child to take the key in
    child.resize(25, 80);
    ASSERT_TRUE(child.waitFor("READY"));
    child.type("b");
    EXPECT_EQ(reports.next(), "62") << "a key typed behind the notice reached the program";
    child.type("q");
    EXPECT_EQ(child.finish(), 0);
}

// A terminal that cannot place the cursor would show a blank screen.
TEST(CursesConsolePtyTest, TerminalWithoutCursorAddressingIsRefused) {
    PtyChild child(25, 80, [] {
        setenv("TERM", "dumb", 1);
        CursesConsole console;
        try {
            console.start();
        } catch (const std::runtime_error& e) {
            std::fputs(e.what(), stdout);
            return console.started() ? 7 : 0;
        }
        console.stop(false);
        return 6;
    });
    if (!child.started()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    EXPECT_EQ(child.finish(), 0) << child.output();
    EXPECT_NE(child.output().find("TERM=dumb"), std::string::npos) << child.output();
}

// Standard output may go to a file: the screen goes to the terminal the
// program runs in, and what the program prints on standard output to the
// file alone.
TEST(CursesConsolePtyTest, ScreenOnTheTerminalWhileStandardOutputIsAFile) {
    char path[] = "/tmp/synclok-stdout-XXXXXX";
    const int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    PtyChild child(25, 80, [file] {
        ::dup2(file, STDOUT_FILENO);
        CursesConsole console;
        console.start();
        console.locate(2, 2);
        console.print("ON THE TERMINAL");
        console.render();
        console.stop(true);
        std::printf("ON STANDARD OUTPUT\n");
        return 0;
    });
    if (!child.started()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    EXPECT_EQ(child.finish(), 0);
    EXPECT_NE(child.output().find("ON THE TERMINAL"), std::string::npos);
    EXPECT_EQ(child.output().find("ON STANDARD OUTPUT"), std::string::npos);
    char text[256] = {};
    ASSERT_GE(::pread(file, text, sizeof text - 1, 0), 0);
    EXPECT_STREQ(text, "ON STANDARD OUTPUT\n");
    ::close(file);
    ::unlink(path);
}

}  // namespace
}  // namespace synclok
