// The console semantics of the screen model.
#include "platform/screen_buffer.h"

#include <gtest/gtest.h>

namespace synclok {
namespace {

struct ControlCase {
    const char* name;
    std::string text;
    int row, column;    // cursor afterwards, starting from (10, 10)
    const char* shown;  // row 10 from column 10, 4 characters
};

TEST(ScreenBuffer, ControlCharactersActInsteadOfBeingDrawn) {
    const ControlCase cases[] = {
        {"plain", "AB", 10, 12, "AB  "},
        {"carriage return", "A\rB", 11, 2, "A   "},
        {"line feed", "A\nB", 11, 2, "A   "},
        {"cursor right", "A\x1c" "B", 10, 13, "A B "},
        {"cursor left", "AB\x1d" "C", 10, 12, "AC  "},
        {"cursor up", "\x1e", 9, 10, "    "},
        {"cursor down", "\x1f", 11, 10, "    "},
        {"home", "A\x0b", 1, 1, "A   "},
        {"tab to next multiple of 8", "\tX", 10, 18, "    "},
        {"bell", "\x07", 10, 10, "    "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenBuffer s;
        s.locate(10, 10);
        s.print(c.text);
        EXPECT_EQ(s.row(), c.row);
        EXPECT_EQ(s.column(), c.column);
        EXPECT_EQ(s.textAt(10, 10, 4), c.shown);
    }
}

TEST(ScreenBuffer, BellBeepsAndIsNotDrawn) {
    ScreenBuffer s;
    s.print("\x07\x07");
    EXPECT_EQ(s.beeps(), 2);
    EXPECT_EQ(s.column(), 1);
}

TEST(ScreenBuffer, FormFeedClearsOnlyTheTextArea) {
    ScreenBuffer s;
    s.locate(25, 1);
    s.print("status");
    s.setTextArea(1, 24);
    s.print("text\x0c");
    EXPECT_EQ(s.textAt(1, 1, 4), "    ");
    EXPECT_EQ(s.textAt(25, 1, 6), "status");
}

TEST(ScreenBuffer, TextWrapsAfterColumn80) {
    ScreenBuffer s;
    s.locate(3, 79);
    s.print("abc");
    EXPECT_EQ(s.textAt(3, 79, 2), "ab");
    EXPECT_EQ(s.textAt(4, 1, 1), "c");
    EXPECT_EQ(s.row(), 4);
    EXPECT_EQ(s.column(), 2);
}

TEST(ScreenBuffer, LineEndOnBottomRowScrollsOnlyTheTextArea) {
    ScreenBuffer s;
    s.locate(1, 1);
    s.print("banner");
    s.locate(25, 1);
    s.print("status");
    s.setTextArea(2, 24);
    for (int i = 0; i < 23; ++i) s.print(std::string(1, static_cast<char>('a' + i)), true);
    // The 23rd line end already fell on row 24 and scrolled once.
    EXPECT_EQ(s.textAt(2, 1, 1), "b");
    s.print("x", true);
    EXPECT_EQ(s.textAt(1, 1, 6), "banner");
    EXPECT_EQ(s.textAt(25, 1, 6), "status");
    EXPECT_EQ(s.textAt(2, 1, 1), "c");
    EXPECT_EQ(s.textAt(23, 1, 1), "x");
    EXPECT_EQ(s.textAt(24, 1, 1), " ");
    EXPECT_EQ(s.row(), 24);
}

TEST(ScreenBuffer, ClearUsesTheCurrentBackground) {
    ScreenBuffer s;
    s.setColours(14, 9);
    s.clear();
    EXPECT_EQ(s.cell(12, 40).bg, 9);
    EXPECT_EQ(s.cell(12, 40).fg, 14);
    EXPECT_EQ(s.row(), 1);
}

TEST(ScreenBuffer, GenerationMovesOnlyOnRealChanges) {
    ScreenBuffer s;
    s.locate(3, 25);
    s.print("12:00:00");
    auto g = s.generation();
    s.locate(3, 25);
    s.print("12:00:00");
    EXPECT_EQ(s.generation(), g);
    s.locate(3, 25);
    s.print("12:00:01");
    EXPECT_NE(s.generation(), g);
}

TEST(ScreenBuffer, KeyQueueKeepsOrderAndTwoByteKeys) {
    ScreenBuffer s;
    s.pushKey("a");
    s.pushKey(key::extended(key::kAltC));
    EXPECT_EQ(s.pollKey(), "a");
    std::string k = s.pollKey();
    EXPECT_TRUE(key::isExtended(k));
    EXPECT_EQ(k[1], 46);
    EXPECT_EQ(s.pollKey(), "");
}

// Esc alone is Esc; the extended key with scan code 27 and an Esc that
// starts a longer text (a terminal's sequence) are not.
TEST(KeyTexts, EscIsOnlyTheLoneEscapeByte) {
    const struct {
        std::string key;
        bool esc;
    } cases[] = {
        {std::string(1, key::kEsc), true}, {"", false}, {key::extended(27), false}, {"\x1b[A", false}, {"[", false},
    };
    for (const auto& c : cases) EXPECT_EQ(key::isEsc(c.key), c.esc) << ::testing::PrintToString(c.key);
}

}  // namespace
}  // namespace synclok
