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

TEST(DrawBox, NineInnerRowsFromRow5) {
    ScreenBuffer s;
    drawBox(s, 9);
    for (int r : {1, 2, 3, 4, 16, 25}) EXPECT_EQ(s.rowText(r), std::string(80, ' ')) << r;
    EXPECT_EQ(s.textAt(5, 1, 52), "\xD5" + std::string(50, '\xCD') + "\xB8");
    EXPECT_EQ(s.textAt(10, 1, 52), "\xB3" + std::string(50, ' ') + "\xB3");
    EXPECT_EQ(s.textAt(15, 1, 52), "\xD4" + std::string(50, '\xCD') + "\xBE");
}

TEST(DrawMainFrame, FrameColumns1To79WithTitleAndNoScroll) {
    ScreenBuffer s;
    drawMainFrame(s);
    EXPECT_FALSE(s.cursorVisible());
    EXPECT_EQ(s.textAt(1, 1, 1), "\xD5");
    EXPECT_EQ(s.textAt(1, 79, 2), "\xB8 ");
    EXPECT_EQ(s.textAt(12, 1, 1), "\xB3");
    EXPECT_EQ(s.textAt(12, 79, 1), "\xB3");
    EXPECT_EQ(s.textAt(25, 1, 1), "\xC0");
    EXPECT_EQ(s.textAt(25, 79, 2), "\xD9 ");
    std::string title = " SYNCLOK - Time from the U.S. Naval Observatory ";
    EXPECT_EQ(s.textAt(1, 40 - 24, 48), title);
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
