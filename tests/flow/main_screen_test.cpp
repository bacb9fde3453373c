// The main screen: clocks, ruler, ticks, keys and the entry's dispatch.
#include "flow/main_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "flow/run.h"

#include "shell/text_forms.h"
#include "support/screen_text.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

using testing::matchesGolden;
using testing::screenText;
using testing::SimWorld;
using testing::utcMicros;

TEST(ClockTexts, TwelveHourForm) {
    struct Case {
        int h, m, s;
        const char* t24;
        const char* t12;
    } cases[] = {
        {13, 5, 9, "13:05:09", "01:05:09 PM"}, {0, 30, 0, "00:30:00", "12:30:00 AM"},
        {12, 0, 0, "12:00:00", "12:00:00 PM"}, {9, 5, 3, "09:05:03", "09:05:03 AM"},
        {23, 59, 59, "23:59:59", "11:59:59 PM"}, {24, 0, 0, "24:00:00", "12:00:00 PM"},
    };
    for (const auto& c : cases) {
        std::string t = clockText24(c.h, c.m, c.s);
        EXPECT_EQ(t, c.t24);
        EXPECT_EQ(clockText12(c.h, t), c.t12);
    }
}

// The main screen reached through the title pause, local time (Eastern
// Daylight) given as UTC + 4 h.
class MainScreenTest : public ::testing::Test {
protected:
    void start(int localH, int localM, int localS) {
        w = std::make_unique<SimWorld>(utcMicros(1990, 3, 17, localH + 4, localM, localS));
        w->writeScriptFile();
    }
    int run() { return w->run(); }
    std::unique_ptr<SimWorld> w;
};

TEST_F(MainScreenTest, ShowsClocksDateOptionsAndPanel) {
    start(13, 4, 50);
    w->keys.when("Today is", "", 0);
    // 13:05:09.2: the clocks, the ruler up to second 9, the date, the
    // options box and the panel with the default settings.
    std::string shown;
    w->keys.look(16.2, [&] { shown = screenText(w->screen); });
    w->keys.after(0.1, "\x1b");
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(matchesGolden("main_screen", shown));
}

// A hand-edited file may hold fields of any length; each is shown up to
// the panel's right edge and no further, and the settings keep it whole.
TEST_F(MainScreenTest, OverLongFieldsAreCutAtThePanelsEdge) {
    start(13, 4, 50);
    Settings long_;
    long_.dialString = "ATDT" + std::string(10000, '9');
    long_.serialDevice = "/dev/serial/by-id/usb-Some_Maker_Some_Modem_0123456789-if00";
    w->writeScriptFile(long_);
    const std::string file = w->scriptFile();
    std::vector<std::string> rows;
    w->keys.lookWhen("Today is", [&] {
        for (int r = 10; r <= 25; ++r) rows.push_back(w->screen.rowText(r));
    });
    w->keys.after(0.1, "\x1b");
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(rows.size(), 16u);
    auto panel = [&](int row) { return rows[static_cast<std::size_t>(row - 10)].substr(43, 32); };
    EXPECT_EQ(panel(13), "\xB3   Modem Port /dev/serial/by-i\xB3");
    EXPECT_EQ(panel(15), "\xB3   Dial Prefix ATDT99999999999\xB3");
    EXPECT_EQ(panel(14), "\xB3" + std::string(30, ' ') + "\xB3");
    EXPECT_EQ(panel(16), "\xB3" + std::string(30, ' ') + "\xB3");
    EXPECT_EQ(panel(20), "\xD4" + std::string(30, '\xCD') + "\xBE");
    // The maker lines below the panel are untouched.
    EXPECT_NE(rows[22 - 10].find("SYNCLOK 3.60"), std::string::npos);
    EXPECT_EQ(w->program->state.settings.dialString, long_.dialString.substr(0, kMaxItemLength));
    EXPECT_EQ(w->program->state.settings.serialDevice, long_.serialDevice);
    EXPECT_EQ(w->scriptFile(), file);
}

TEST_F(MainScreenTest, RulerHighlightsTheSecondsPassed) {
    start(10, 0, 40);
    struct Case {
        const char* clock;
        int second;
    } cases[] = {{"10:00:59", 59}, {"10:01:00", 0}, {"10:01:20", 20}};
    for (const auto& c : cases) {
        w->keys.lookWhen(c.clock, [&, c] {
            const ScreenBuffer& s = w->screen;
            EXPECT_EQ(s.cell(6, 10).bg, 7) << c.clock;
            for (int i = 1; i <= 60; ++i)
                EXPECT_EQ(s.cell(6, 10 + i).bg, i <= c.second ? 7 : 9) << c.clock << " at " << i;
            EXPECT_EQ(s.textAt(6, 15, 2), "\x18\x16");
        });
    }
    w->keys.after(0.1, "\x1b");
    run();
}

TEST_F(MainScreenTest, TonesBySecond) {
    start(10, 0, 10);
    w->keys.when("Today is", "");
    w->keys.when("10:01:01", "\x1b");
    run();
    // From 10:00:13 (after the title pause) to 10:01:01.
    std::vector<int> freqs;
    for (auto& t : w->speaker.tones) freqs.push_back(t.frequencyHz);
    ASSERT_GE(freqs.size(), 40u);
    int low = 1193182 / 3416, high = 1193182 / 566, top = 1193182 / 512;
    int lows = 0, highs = 0, tops = 0;
    for (int f : freqs) {
        lows += f == low;
        highs += f == high;
        tops += f == top;
    }
    EXPECT_EQ(highs, 3);  // seconds 15, 30, 45
    EXPECT_EQ(tops, 1);   // second 0
    EXPECT_EQ(lows, static_cast<int>(freqs.size()) - 4);
    for (auto& t : w->speaker.tones)
        EXPECT_EQ(t.durationMs, t.frequencyHz == top ? 307 : 20);
}

TEST_F(MainScreenTest, SoundKeyRewritesOnlyTheSoundLine) {
    start(10, 0, 10);
    std::string before;
    w->keys.when("Today is", "");
    w->keys.look(0.5, [&] { before = w->screen.rowText(17); });
    w->keys.after(0.0, "s");
    w->keys.look(0.1, [&] {
        EXPECT_EQ(w->screen.textAt(19, 48, 11), "[S]ound 0FF");
        EXPECT_EQ(w->screen.rowText(17), before);
    });
    w->keys.after(0.0, "S");
    w->keys.look(0.1, [&] { EXPECT_EQ(w->screen.textAt(19, 48, 11), "[S]ound ON "); });
    w->keys.after(0.0, "\x1b");
    run();
}

TEST_F(MainScreenTest, SoundOffMeansNoTonesAndOtherKeysBeep) {
    start(10, 0, 10);
    w->keys.when("Today is", "s");
    w->keys.after(0.05, "x");
    w->keys.after(0.05, key::extended(key::kUp));
    std::size_t tonesAtOff = 0;
    int beepsBefore = 0;
    w->keys.look(0.05, [&] {
        tonesAtOff = w->speaker.tones.size();
        beepsBefore = w->screen.beeps();
    });
    w->keys.after(5.0, "\x1b");
    run();
    EXPECT_EQ(w->speaker.tones.size(), tonesAtOff);
    EXPECT_EQ(beepsBefore, 2);
}

TEST_F(MainScreenTest, EscLeavesAClearedPlainScreen) {
    start(10, 0, 10);
    w->keys.when("Today is", "\x1b");
    EXPECT_EQ(run(), 0);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(w->screen.rowText(r), std::string(80, ' '));
    EXPECT_EQ(w->screen.cell(12, 40).bg, 0);
    EXPECT_EQ(w->screen.row(), 1);
    EXPECT_TRUE(w->screen.cursorVisible());
    EXPECT_FALSE(w->program->shell.ending.keepScreenAtExit);
}

// The screens after the main screen draw in whatever colours its clock
// loop left, and each pass of that loop starts in the emphasis colours: a
// key arriving between two new seconds leaves white on red behind it.
TEST_F(MainScreenTest, ScreensAfterAKeyInheritTheClockLoopsColours) {
    // Where a text stands on the screen, row and column; 0, 0 when absent.
    auto find = [](const ScreenBuffer& s, const std::string& text) {
        for (int r = 1; r <= kRows; ++r)
            if (auto c = s.rowText(r).find(text); c != std::string::npos) return std::pair{r, int(c) + 1};
        return std::pair{0, 0};
    };
    struct Look {
        std::string text;  // a text of the screen that follows
        int row = 0, column = 0;  // a blank cell of it, 0: the text's first cell
    };
    struct Case {
        const char* name;
        std::vector<std::string> keys;  // typed at 10:00:13.3, a tenth of a second apart
        std::vector<Look> looks;
        std::vector<std::string> ending;  // each typed once the screen before it has settled
    };
    const std::vector<std::string> editorReturns = {"IDENTIFICATION STRING", "MODEM WAKE-UP STRING",
                                                    "MODEM SET-UP STRING",   "MODEM DIAL STRING",
                                                    "COMMUNICATIONS PORT NUMBER", "Zero' seconds setting",
                                                    "Press Number of Time-Standard"};
    const Case cases[] = {
        {"A: the modem's screens and the dialing box",
         {"A"},
         {{"Setting-up Modem"}, {"Setting-up Modem", 1, 1}, {"Dialing U.S. Naval Observatory", 5, 1}},
         {}},
        {"S, then A: the sound line's panel colours do not last",
         {"S", "A"},
         {{"Setting-up Modem"}, {"Setting-up Modem", 25, 80}},
         {}},
        {"x beeps, then R: the editor", {"x", "R"}, {{"IDENTIFICATION STRING"}, {"IDENTIFICATION STRING", 1, 1}},
         editorReturns},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(10, 0, 10);
        w->keys.when("Today is", "", 0.3);
        for (const auto& k : c.keys) w->keys.after(0.1, k);
        std::vector<std::string> seen;
        for (const auto& l : c.looks)
            w->keys.lookWhen(l.text, [&, l] {
                const ScreenBuffer& s = w->screen;
                auto [row, column] = l.row ? std::pair{l.row, l.column} : find(s, l.text);
                ASSERT_GT(row, 0) << l.text;
                seen.push_back(l.text);
                EXPECT_EQ(int(s.cell(row, column).fg), 15) << l.text << " at " << row << "," << column;
                EXPECT_EQ(int(s.cell(row, column).bg), 4) << l.text << " at " << row << "," << column;
            });
        if (c.ending.empty()) {
            w->keys.when("Dialing U.S. Naval Observatory", "\x1b", 0.5);  // stops the call
            w->keys.when("Today is", "\x1b", 6.0);
        } else {
            for (const auto& e : c.ending) w->keys.when(e, "\r", 0.2);
            w->keys.when("Today is", "\x1b", 0.2);
        }
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(seen.size(), c.looks.size());
    }
}

TEST_F(MainScreenTest, DateLineRefreshedJustAfterMidnight) {
    start(23, 59, 40);
    w->keys.when("Today is", "");
    w->keys.lookWhen("00:00:03", [&] { EXPECT_EQ(w->screen.textAt(8, 38, 19), "Sunday 03-18-1990  "); });
    w->keys.after(0.0, "\x1b");
    run();
}

// A loop that notes each text the two clocks show, with the fake time it
// first showed at.
class ClockWatchingLoop : public SimLoop {
public:
    explicit ClockWatchingLoop(SimWorld& w) : SimLoop(w.time, w.screen, w.port, w.keys), w_(w) {}
    void idleFor(std::int64_t maxMicros) override {
        const std::string shown = w_.screen.textAt(3, 25, 8) + " " + w_.screen.textAt(3, 62, 11);
        if (seen.empty() || seen.back().second != shown) seen.emplace_back(w_.time.nowMicros(), shown);
        SimLoop::idleFor(maxMicros);
    }
    std::vector<std::pair<std::int64_t, std::string>> seen;

private:
    SimWorld& w_;
};

// The clocks count rounded seconds: midnight shows as 24:00:00 for the last
// half second of the day, then 00:00:00 for the first half second of the
// next, then 00:00:01, each at its moment.
TEST_F(MainScreenTest, MidnightShowsTwentyFourThenZeroHoursEachForHalfASecond) {
    start(23, 59, 50);
    ClockWatchingLoop loop(*w);
    w->keys.when("00:00:02", "\x1b");
    Program& p = w->build({.loop = &loop});
    EXPECT_EQ(synclok::run(p), 0);
    const std::int64_t midnight = utcMicros(1990, 3, 18, 4, 0, 0);
    const struct {
        const char* shown;
        std::int64_t at;  // from local midnight
    } expected[] = {
        {"23:59:59 11:59:59 PM", -1'500'000},
        {"24:00:00 12:00:00 PM", -500'000},
        {"00:00:00 12:00:00 AM", 0},
        {"00:00:01 12:00:01 AM", 500'000},
        {"00:00:02 12:00:02 AM", 1'500'000},
    };
    for (const auto& e : expected) {
        const auto it = std::find_if(loop.seen.begin(), loop.seen.end(), [&](const auto& s) { return s.second == e.shown; });
        ASSERT_NE(it, loop.seen.end()) << "never shown: " << e.shown;
        // Drawn on the pass that wakes at the change, within the wait's
        // millisecond of margin.
        EXPECT_GE(it->first - midnight, e.at) << e.shown;
        EXPECT_LE(it->first - midnight, e.at + 2'000) << e.shown;
    }
}

TEST_F(MainScreenTest, KeyDuringTitlePauseIsSwallowed) {
    start(10, 0, 10);
    w->keys.after(1.0, "a");
    w->keys.when("Today is", "");
    w->keys.look(2.0, [&] { EXPECT_TRUE(w->screen.contains("24 Hour Format")); });
    w->keys.after(0.0, "\x1b");
    EXPECT_EQ(run(), 0);
}

TEST_F(MainScreenTest, TitlePauseLastsAboutThreeSeconds) {
    start(10, 0, 10);
    std::int64_t t0 = w->time.nowMicros(), shown = 0;
    w->keys.lookWhen("Today is", [&] { shown = w->time.nowMicros(); });
    w->keys.after(0.0, "\x1b");
    run();
    EXPECT_GE(shown - t0, 2'000'000);
    EXPECT_LE(shown - t0, 3'100'000);
}

}  // namespace
}  // namespace synclok
