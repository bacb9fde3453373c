// The drawing procedures: where texts and frames land.
#include "shell/screen.h"

#include <gtest/gtest.h>

#include "platform/screen_buffer.h"

namespace synclok {
namespace {

TEST(PrintCentered, StartsAt40MinusHalfTheLength) {
    struct Case {
        std::string text;
        int first, last;
    } cases[] = {
        {"MODEM NOT RESPONDING", 30, 49},
        {"Sets System Time from U.S. Naval Observatory Time", 16, 64},
        {"X", 40, 40},
    };
    for (const auto& c : cases) {
        ScreenBuffer s;
        printCentered(s, 12, c.text);
        EXPECT_EQ(s.textAt(12, c.first, static_cast<int>(c.text.size())), c.text);
        EXPECT_EQ(s.textAt(12, c.first - 1, 1), " ");
        EXPECT_EQ(s.column(), c.last + 1);
    }
}

TEST(PrintCentered, EmptyTextOnlyMovesTheCursor) {
    ScreenBuffer s;
    printCentered(s, 7, "");
    EXPECT_EQ(s.row(), 7);
    EXPECT_EQ(s.column(), 40);
    EXPECT_EQ(s.rowText(7), std::string(80, ' '));
}

// The frame, its title and the blank column 80 are in the main screen's
// golden file; what a screen cannot show is the cursor.
TEST(DrawMainFrame, HidesTheCursor) {
    ScreenBuffer s;
    drawMainFrame(s);
    EXPECT_FALSE(s.cursorVisible());
}

TEST(ColourScheme, ProbeAndColumns) {
    EXPECT_TRUE(probeDisplay(false, false));
    EXPECT_TRUE(probeDisplay(true, true));
    EXPECT_FALSE(probeDisplay(true, false));
    EXPECT_EQ(colourScheme(false).normal.fg, 14);
    EXPECT_EQ(colourScheme(false).normal.bg, 9);  // shown as blue, not light blue
    EXPECT_EQ(colourScheme(true).alert.fg, 15);
    EXPECT_EQ(colourScheme(true).highlight.bg, 7);
}

}  // namespace
}  // namespace synclok
