// The title screen, the command line and the title pause.
#include "flow/startup.h"

#include <gtest/gtest.h>

#include "support/screen_text.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

using testing::matchesGolden;
using testing::screenText;
using testing::SimWorld;

// The title screen as the program start draws it, in the normal colours,
// while the title pause runs.
TEST(TitleScreen, FrameShadesBannerVersionAndTexts) {
    SimWorld w;
    w.writeScriptFile();
    std::string shown;
    w.keys.look(1.0, [&] { shown = screenText(w.screen); });
    w.keys.when("Today is", "\x1b");
    EXPECT_EQ(w.run(), 0);
    EXPECT_TRUE(matchesGolden("title_screen", shown));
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
        bool automatic;
        int redials;
    } cases[] = {{"", false, 0},     {"A", true, 0},         {"a", true, 0},     {"R", false, 10},
                 {"car", true, 10}, {"  r  a ", true, 10}, {"xyz", false, 0}, {"Ra", true, 10}};
    for (const auto& c : cases) {
        SimWorld w;
        Program& p = w.build();
        readCommandLine(p.state.call, c.line);
        EXPECT_EQ(p.state.call.automaticMode, c.automatic) << c.line;
        EXPECT_EQ(p.state.call.redialsLeft, c.redials) << c.line;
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
