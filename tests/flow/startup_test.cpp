// The title screen, the command line and the title pause.
#include "flow/startup.h"

#include <gtest/gtest.h>

#include "support/sim_world.h"

namespace synclok {
namespace {

using testing::SimWorld;

std::string times(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

TEST(TitleScreen, FrameShadesVersionAndTexts) {
    ScreenBuffer s;
    drawTitleScreen(s);
    EXPECT_EQ(s.textAt(1, 1, 76), "  " + times('\xC9', 38) + times('\xBB', 36));
    EXPECT_EQ(s.textAt(2, 3, 74), "\xBA" + times('\xB0', 72) + "\xBA");
    EXPECT_EQ(s.textAt(3, 3, 74), "\xBA" + times('\xB1', 72) + "\xBA");
    for (int r : {4, 5, 6, 15, 17}) EXPECT_EQ(s.textAt(r, 3, 74), "\xBA" + times(' ', 72) + "\xBA") << r;
    EXPECT_EQ(s.textAt(16, 40, 4), "3.60");
    EXPECT_EQ(s.textAt(18, 1, 76), "  " + times('\xC8', 39) + times('\xBC', 35));
    EXPECT_EQ(s.textAt(19, 1, 76), "  " + times('\xB1', 74));
    EXPECT_EQ(s.textAt(20, 1, 76), "  " + times('\xB0', 74));
    EXPECT_EQ(s.textAt(22, 16, 49), "Sets System Time from U.S. Naval Observatory Time");
    EXPECT_FALSE(s.textAt(23, 1, 80).find_first_not_of(' ') == std::string::npos);
}

TEST(TitleScreen, BannerInBlockLettersWithAShadowRow) {
    ScreenBuffer s;
    drawTitleScreen(s);
    int blocks = 0;
    for (int r = 7; r <= 14; ++r) {
        std::string row = s.rowText(r);
        EXPECT_EQ(row.substr(0, 3), "  \xBA");
        EXPECT_EQ(row.substr(75, 1), "\xBA");
        for (int c = 1; c <= 80; ++c) {
            char g = row[static_cast<std::size_t>(c - 1)];
            if (g == '\xDB' || g == '\xB1') {
                EXPECT_GE(c, 6);
                EXPECT_LE(c, 73);
            }
            if (g == '\xDB') {
                EXPECT_LE(r, 13);
                ++blocks;
            }
        }
    }
    EXPECT_GT(blocks, 100);
    EXPECT_NE(s.rowText(14).find('\xB1'), std::string::npos);
}

TEST(CommandLine, LettersAAndRAnywhereInAnyCase) {
    struct Case {
        const char* line;
        int automatic, redials;
    } cases[] = {{"", 0, 0}, {"A", -1, 0}, {"a", -1, 0}, {"R", 0, 10}, {"car", -1, 10},
                 {"  r  a ", -1, 10}, {"xyz", 0, 0}, {"Ra", -1, 10}};
    for (const auto& c : cases) {
        SimWorld w;
        Program p(Platform{w.screen, w.port, w.utc, w.speaker, w.files, w.loop}, w.options);
        readCommandLine(p, c.line);
        EXPECT_EQ(p.state.automaticMode, c.automatic) << c.line;
        EXPECT_EQ(p.state.redialsLeft, c.redials) << c.line;
    }
}

TEST(TitlePause, CtrlSShowsTheTitlePauseValue) {
    SimWorld w;
    w.writeScriptFile();
    w.keys.after(1.0, "\x13");
    w.keys.look(0.5, [&] { EXPECT_EQ(w.screen.textAt(5, 5, 12), " 1990031760 "); });
    w.keys.after(5.0, "z");
    w.keys.when("Today is", "\x1b");
    EXPECT_EQ(w.run(), 0);
}

TEST(TitlePause, RedialCountFromTheCommandLineIsNoPendingRedial) {
    SimWorld w;
    w.writeScriptFile();
    bool mainScreen = false;
    w.keys.lookWhen("Today is", [&] { mainScreen = true; });
    w.keys.after(0.0, "\x1b");
    EXPECT_EQ(w.run("R"), 0);
    EXPECT_TRUE(mainScreen);
    EXPECT_EQ(w.modem.opens(), 0);
}

// A save killed half-way leaves its temporary; the next start takes it
// away, for both of the program's files, and leaves other files alone.
TEST(ProgramStart, RemovesWhatKilledSavesLeft) {
    SimWorld w;
    w.writeScriptFile();
    w.files.files["KS360.DAT.synclok-Ab12Cd"] = "half";
    w.files.files["usnocap1.txt.synclok-Zz9Yy8"] = "half";
    w.files.files["KS360.DAT.old"] = "the user's";
    w.keys.when("Today is", "\x1b");
    EXPECT_EQ(w.run(), 0);
    EXPECT_EQ(w.files.files.size(), 2u);
    EXPECT_TRUE(w.files.exists("KS360.DAT"));
    EXPECT_TRUE(w.files.exists("KS360.DAT.old"));
}

}  // namespace
}  // namespace synclok
