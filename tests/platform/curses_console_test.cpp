// The terminal-free parts of the live console: colours, the cells a render
// draws, key translation and the screen left behind at the end.
#include "platform/curses_console.h"

#include <gtest/gtest.h>

#include <map>
#include <string_view>
#include <vector>

#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace synclok {
namespace {

// ---- colours ---------------------------------------------------------------

TEST(CursesColourModeTest, FromTerminalAbilities) {
    struct Case {
        bool hasColours;
        int colours;
        int pairs;
        ColourMode expected;
    };
    const Case cases[] = {
        {false, 256, 65536, ColourMode::Monochrome},  // TERM without colours, or NO_COLOR-like
        {true, 256, 65536, ColourMode::Sixteen},      // xterm-256color
        {true, 16, 256, ColourMode::Sixteen},         // xterm-16color
        {true, 16, 64, ColourMode::Eight},            // too few pairs for bright colours
        {true, 8, 64, ColourMode::Eight},             // linux console, screen, xterm
        {true, 8, 63, ColourMode::Monochrome},
        {true, 2, 2, ColourMode::Monochrome},
    };
    for (const auto& c : cases)
        EXPECT_EQ(colourModeFor(c.hasColours, c.colours, c.pairs), c.expected)
            << c.colours << " colours, " << c.pairs << " pairs";
}

// What a viewer sees in a cell, in curses colour numbers (8..15 bright).
struct Seen {
    int fg;
    int bg;
    bool bold;
    bool dim;
    bool reverse;
    bool blank;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "fg " << s.fg << " bg " << s.bg << (s.bold ? " bold" : "") << (s.dim ? " dim" : "")
              << (s.reverse ? " reverse" : "") << (s.blank ? " blank" : "");
}

Seen seen(int fg, int bg, ColourMode mode) {
    const CellStyle style = styleFor(fg, bg, mode);
    std::map<int, PairDefinition> pairs;
    for (const auto& p : pairDefinitions(mode)) pairs[p.pair] = p;
    if (style.pair == 0) return {-1, -1, style.bold, style.dim, style.reverse, style.blank};
    EXPECT_TRUE(pairs.count(style.pair)) << "pair " << style.pair << " never set up";
    const auto& p = pairs[style.pair];
    return {p.fg, p.bg, style.bold, style.dim, style.reverse, style.blank};
}

TEST(CursesColourTest, SchemeColoursAsSeen) {
    struct Case {
        int fg;
        int bg;
        ColourMode mode;
        Seen expected;
    };
    constexpr int kDefault = -1;  // the terminal's own colours
    const Case cases[] = {
        // normal: yellow on blue, the background 9 shown as 1
        {14, 9, ColourMode::Sixteen, {COLOR_YELLOW + 8, COLOR_BLUE, false, false, false, false}},
        {14, 9, ColourMode::Eight, {COLOR_YELLOW, COLOR_BLUE, true, false, false, false}},
        // highlight: black on grey
        {0, 7, ColourMode::Sixteen, {COLOR_BLACK, COLOR_WHITE, false, false, false, false}},
        // alert, panel, emphasis, footer
        {14, 4, ColourMode::Sixteen, {COLOR_YELLOW + 8, COLOR_RED, false, false, false, false}},
        {11, 5, ColourMode::Sixteen, {COLOR_CYAN + 8, COLOR_MAGENTA, false, false, false, false}},
        {15, 4, ColourMode::Eight, {COLOR_WHITE, COLOR_RED, true, false, false, false}},
        {7, 0, ColourMode::Eight, {COLOR_WHITE, COLOR_BLACK, false, false, false, false}},
        // brown and blue swap places between the screen's colour order and ANSI's
        {6, 1, ColourMode::Sixteen, {COLOR_YELLOW, COLOR_BLUE, false, false, false, false}},
        // blinking foreground 30 is yellow without the blink
        {30, 4, ColourMode::Sixteen, {COLOR_YELLOW + 8, COLOR_RED, false, false, false, false}},
        // black on black has no pair: a blank on black
        {0, 0, ColourMode::Sixteen, {COLOR_WHITE, COLOR_BLACK, false, false, false, true}},
        {0, 8, ColourMode::Eight, {COLOR_WHITE, COLOR_BLACK, false, false, false, true}},
        // dark grey on black: bright black with 16 colours, dimmed grey with 8
        {8, 0, ColourMode::Sixteen, {COLOR_BLACK + 8, COLOR_BLACK, false, false, false, false}},
        {8, 0, ColourMode::Eight, {COLOR_WHITE, COLOR_BLACK, false, true, false, false}},
        {8, 1, ColourMode::Eight, {COLOR_BLACK, COLOR_BLUE, true, false, false, false}},
        // monochrome: bars reversed, bright as bold
        {0, 7, ColourMode::Monochrome, {kDefault, kDefault, false, false, true, false}},
        {15, 0, ColourMode::Monochrome, {kDefault, kDefault, true, false, false, false}},
        {7, 0, ColourMode::Monochrome, {kDefault, kDefault, false, false, false, false}},
        {14, 9, ColourMode::Monochrome, {kDefault, kDefault, true, false, true, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(seen(c.fg, c.bg, c.mode), c.expected) << c.fg << " on " << c.bg;
}

TEST(CursesColourTest, EveryColourHasASetUpPairWithinTheTerminalsLimit) {
    struct Limit {
        ColourMode mode;
        int pairs;
    };
    for (const auto& limit : {Limit{ColourMode::Eight, 64}, Limit{ColourMode::Sixteen, 128}}) {
        std::map<int, int> uses;
        for (const auto& p : pairDefinitions(limit.mode)) {
            EXPECT_GT(p.pair, 0);
            EXPECT_LT(p.pair, limit.pairs);
            EXPECT_EQ(++uses[p.pair], 1) << "pair " << p.pair << " defined twice";
        }
        for (int fg = 0; fg < 32; ++fg)
            for (int bg = 0; bg < 16; ++bg) EXPECT_TRUE(uses.count(styleFor(fg, bg, limit.mode).pair));
    }
    EXPECT_TRUE(pairDefinitions(ColourMode::Monochrome).empty());
}

// ---- what a render draws ---------------------------------------------------

TEST(CursesRenderTest, OnlyChangedCellsAreDrawn) {
    ScreenBuffer screen;
    const Frame before = snapshot(screen);
    EXPECT_TRUE(changedCells(before, before).empty());

    screen.setColours(14, 4);
    screen.locate(2, 79);
    screen.print("AB");  // columns 79 and 80
    screen.locate(25, 79);
    screen.print("\xDB");
    const auto updates = changedCells(before, snapshot(screen));

    const std::vector<CellUpdate> expected = {
        {2, 79, Cell{'A', 14, 4}},
        {2, 80, Cell{'B', 14, 4}},
        {25, 79, Cell{0xDB, 14, 4}},
    };
    EXPECT_EQ(updates, expected);
}

TEST(CursesRenderTest, ColourChangeAloneIsDrawn) {
    ScreenBuffer screen;
    const Frame before = snapshot(screen);
    screen.setColours(0, 7);
    screen.locate(1, 1);
    screen.print(" ");
    ASSERT_EQ(changedCells(before, snapshot(screen)).size(), 1u);
}

TEST(CursesRenderTest, NoticeForASmallTerminal) {
    EXPECT_EQ(tooSmallNotice(70, 20), "SYNCLOK needs a terminal of at least 80 x 25 (this one is 70 x 20)");
}

TEST(CursesRenderTest, NoticeWrapsToTheWidth) {
    struct Case {
        std::string_view text;
        int width;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"needs 80 x 25", 80, {"needs 80 x 25"}},
        {"needs 80 x 25", 13, {"needs 80 x 25"}},
        {"needs 80 x 25", 12, {"needs 80 x", "25"}},
        {"needs 80 x 25", 5, {"needs", "80 x", "25"}},
        {"needs  80", 9, {"needs 80"}},       // blanks between words fold to one
        {"terminal", 3, {"ter", "min", "al"}},  // a word too long is cut
        {"a terminal", 4, {"a", "term", "inal"}},  // a long word starts a line of its own
        {"", 10, {}},
        {"anything", 0, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(wrapped(c.text, c.width), c.lines) << c.text << " / " << c.width;
}

TEST(CursesColourTest, NoColorCountsOnlyWhenNotEmpty) {
    EXPECT_FALSE(noColourRequested(nullptr));
    EXPECT_FALSE(noColourRequested(""));
    EXPECT_TRUE(noColourRequested("1"));
    EXPECT_TRUE(noColourRequested("0"));  // any value at all, even 0
}

// ---- keys ------------------------------------------------------------------

RawKey ch(std::uint32_t c) { return {false, c}; }
RawKey code(int c) { return {true, static_cast<std::uint32_t>(c)}; }

std::vector<std::string> translate(const std::vector<RawKey>& batch) {
    KeyTranslator translator;
    std::vector<std::string> keys;
    for (const auto& in : batch)
        for (auto& k : translator.feed(in)) keys.push_back(k);
    for (auto& k : translator.finish()) keys.push_back(k);
    return keys;
}

std::string ext(int scan) { return key::extended(scan); }

struct KeyCase {
    const char* name;
    std::vector<RawKey> input;
    std::vector<std::string> expected;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyTranslatorTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTranslatorTest, Translates) { EXPECT_EQ(translate(GetParam().input), GetParam().expected); }

const KeyCase kKeyCases[] = {
    {"EscAlone", {ch(27)}, {"\x1b"}},
    {"AltC", {ch(27), ch('c')}, {ext(46)}},
    {"AltShiftC", {ch(27), ch('C')}, {ext(46)}},
    {"AltQ", {ch(27), ch('q')}, {ext(16)}},
    {"AltM", {ch(27), ch('m')}, {ext(50)}},
    {"EscEsc", {ch(27), ch(27)}, {"\x1b", "\x1b"}},
    {"EscThenDigit", {ch(27), ch('1')}, {"\x1b", "1"}},
    {"EscThenArrow", {ch(27), code(KEY_UP)}, {"\x1b", ext(72)}},
    {"LetterThenEsc", {ch('x'), ch(27)}, {"x", "\x1b"}},
    {"Printable", {ch('a'), ch('Z'), ch(' '), ch('~')}, {"a", "Z", " ", "~"}},
    {"EnterAsLineFeed", {ch('\n')}, {"\r"}},
    {"EnterAsReturn", {ch('\r')}, {"\r"}},
    {"KeypadEnter", {code(KEY_ENTER)}, {"\r"}},
    {"BackspaceDel", {ch(127)}, {"\b"}},
    {"BackspaceCtrlH", {ch(8)}, {"\b"}},
    {"BackspaceKey", {code(KEY_BACKSPACE)}, {"\b"}},
    {"Tab", {ch(9)}, {"\t"}},
    {"CtrlS", {ch(19)}, {"\x13"}},
    {"CtrlQ", {ch(17)}, {"\x11"}},
    {"CtrlSpaceDropped", {ch(0)}, {}},
    {"Arrows", {code(KEY_UP), code(KEY_LEFT), code(KEY_RIGHT), code(KEY_DOWN)}, {ext(72), ext(75), ext(77), ext(80)}},
    {"EditingKeys",
     {code(KEY_HOME), code(KEY_END), code(KEY_PPAGE), code(KEY_NPAGE), code(KEY_IC), code(KEY_DC)},
     {ext(71), ext(79), ext(73), ext(81), ext(82), ext(83)}},
    {"KeypadCorners", {code(KEY_A1), code(KEY_C3)}, {ext(71), ext(81)}},
    {"FunctionKeys", {code(KEY_F(1)), code(KEY_F(2)), code(KEY_F(10))}, {ext(59), ext(60), ext(68)}},
    {"UnknownKeysDropped", {code(KEY_F(11)), code(KEY_MOUSE), code(KEY_BTAB)}, {}},
    {"TypedAccent", {ch(U'\u00E9')}, {"\x82"}},
    {"TypedBoxGlyph", {ch(U'\u2591')}, {"\xB0"}},
    {"TypedOutsideCodePage", {ch(U'\u20AC')}, {}},
};

INSTANTIATE_TEST_SUITE_P(Keys, KeyTranslatorTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeyTranslatorAltTest, EveryLetterHasItsScanCode) {
    const std::string letters = "QWERTYUIOPASDFGHJKLZXCVBNM";
    const int scans[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                         33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const char lower = static_cast<char>(letters[i] - 'A' + 'a');
        EXPECT_EQ(translate({ch(27), ch(static_cast<unsigned char>(lower))}), std::vector{ext(scans[i])}) << lower;
    }
}

TEST(KeyTranslatorAltTest, EscAtTheEndOfABatchIsTheEscKey) {
    KeyTranslator translator;
    EXPECT_TRUE(translator.feed(ch(27)).empty());
    EXPECT_EQ(translator.finish(), std::vector<std::string>{"\x1b"});
    // A letter in the next batch is an ordinary key, not Alt.
    EXPECT_EQ(translator.feed(ch('c')), std::vector<std::string>{"c"});
    EXPECT_TRUE(translator.finish().empty());
}

// ---- the screen left behind ------------------------------------------------

TEST(CursesKeptScreenTest, SgrForCells) {
    struct Case {
        int fg;
        int bg;
        ColourMode mode;
        const char* sgr;
    };
    const Case cases[] = {
        {14, 9, ColourMode::Sixteen, "\x1b[0;93;44m"},
        {14, 9, ColourMode::Eight, "\x1b[0;1;33;44m"},
        {7, 0, ColourMode::Sixteen, "\x1b[0;37;40m"},
        {30, 12, ColourMode::Sixteen, "\x1b[0;93;41m"},
        {6, 1, ColourMode::Eight, "\x1b[0;33;44m"},
        {0, 7, ColourMode::Monochrome, "\x1b[0;7m"},
        {15, 0, ColourMode::Monochrome, "\x1b[0;1m"},
        {7, 0, ColourMode::Monochrome, "\x1b[0m"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sgrFor(Cell{'x', static_cast<std::uint8_t>(c.fg), static_cast<std::uint8_t>(c.bg)}, c.mode), c.sgr)
            << c.fg << " on " << c.bg;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        out.push_back(text.substr(from, nl - from));
    EXPECT_EQ(from, text.size()) << "text must end with a newline";
    return out;
}

TEST(CursesKeptScreenTest, RowsAsColouredUtf8) {
    ScreenBuffer screen;
    screen.setColours(14, 4);
    screen.locate(1, 1);
    screen.print("\xD5\xCD\xB8");
    screen.setColours(7, 0);
    screen.print(" \xB0");
    screen.setColours(0, 0);
    screen.locate(3, 1);
    screen.print("hidden");

    screen.setColours(7, 0);
    screen.locate(4, 1);
    screen.print("x");

    const auto rows = lines(keptScreenText(screen, ColourMode::Sixteen));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], "\x1b[0;93;41m╒═╕\x1b[0;37;40m ░\x1b[0m");
    EXPECT_EQ(rows[1], "\x1b[0m");
    EXPECT_EQ(rows[2], "\x1b[0m");  // black on black shows nothing, so nothing is kept
    EXPECT_EQ(rows[3], "\x1b[0;37;40mx\x1b[0m");
}

// A screen whose bottom rows are blank leaves them out, so the shell's
// prompt and a result line after it fit on a 25-row terminal with the
// screen's top row still on it; a screen of nothing leaves nothing.
TEST(CursesKeptScreenTest, BlankRowsAtTheBottomAreLeftOut) {
    ScreenBuffer screen;
    screen.setColours(7, 0);
    screen.locate(1, 1);
    screen.print("banner");
    screen.locate(23, 1);
    screen.print("last");
    EXPECT_EQ(lines(keptScreenText(screen, ColourMode::Sixteen)).size(), 23u);
    EXPECT_EQ(keptScreenText(ScreenBuffer{}, ColourMode::Sixteen), "");
}

// A screen too tall for what follows it on the terminal gives up its rows
// of nothing, the lowest first, and never a row that shows something.
TEST(CursesKeptScreenTest, RowsOfNothingGiveWayToWhatFollows) {
    ScreenBuffer screen;
    screen.setColours(7, 0);
    screen.locate(1, 1);
    screen.print("banner");
    screen.locate(21, 1);
    screen.print("report");
    screen.locate(24, 1);
    screen.print("cause");
    const struct {
        int maxRows;
        std::size_t rows;
        std::size_t reportAt;  // the row "report" lands on, from 0
    } cases[] = {{25, 24, 20}, {24, 24, 20}, {23, 23, 20}, {22, 22, 20}, {21, 21, 19}, {3, 3, 1}, {1, 3, 1}};
    for (const auto& c : cases) {
        const auto rows = lines(keptScreenText(screen, ColourMode::Sixteen, c.maxRows));
        ASSERT_EQ(rows.size(), c.rows) << c.maxRows;
        EXPECT_EQ(rows.front(), "\x1b[0;37;40mbanner\x1b[0m") << c.maxRows;
        EXPECT_EQ(rows[c.reportAt], "\x1b[0;37;40mreport\x1b[0m") << c.maxRows;
        EXPECT_EQ(rows.back(), "\x1b[0;37;40mcause\x1b[0m") << c.maxRows;
    }
}

TEST(CursesKeptScreenTest, ColouredBlanksAreKeptWhileTheyFit) {
    ScreenBuffer screen;
    screen.setColours(14, 9);
    screen.clear();
    screen.locate(1, 1);
    screen.print("banner");
    screen.locate(20, 1);
    screen.print("report");
    const auto rows = lines(keptScreenText(screen, ColourMode::Eight));
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[12], "\x1b[0;1;33;44m" + std::string(80, ' ') + "\x1b[0m");
    // A result line and the prompt to follow: rows of colour alone give
    // way, lowest first, and the banner keeps row 1.
    const auto fitted = lines(keptScreenText(screen, ColourMode::Eight, 23));
    ASSERT_EQ(fitted.size(), 23u);
    EXPECT_EQ(fitted.front().find("banner"), std::string("\x1b[0;1;33;44m").size());
    EXPECT_NE(fitted[19].find("report"), std::string::npos);
}

TEST(CursesKeptScreenTest, MonochromeKeepsBarsReversed) {
    ScreenBuffer screen;
    screen.locate(25, 1);
    screen.setColours(0, 7);
    screen.print("Bar");
    const auto rows = lines(keptScreenText(screen, ColourMode::Monochrome));
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[24], "\x1b[0;7mBar\x1b[0m");
}

// ---- without a terminal ----------------------------------------------------

TEST(CursesConsoleTest, UnstartedConsoleIsAPlainBuffer) {
    CursesConsole console;
    EXPECT_FALSE(console.started());
    EXPECT_EQ(console.inputFd(), -1);
    console.print("\a");
    EXPECT_EQ(console.beeps(), 1);
    console.render();
    console.readKeys();
    EXPECT_FALSE(console.keyWaiting());
    console.stop(true);
    console.stop(false);
}

}  // namespace
}  // namespace synclok
