// Colour scheme and the drawing procedures every screen uses.
#pragma once

#include <string>
#include <string_view>

namespace synclok {

class ScreenBuffer;

struct ColourPair {
    int fg;
    int bg;
};

// The six colour roles, chosen once at start-up.
struct ColourScheme {
    ColourPair normal;
    ColourPair highlight;
    ColourPair alert;
    ColourPair panel;
    ColourPair emphasis;
    ColourPair footer;
};

inline constexpr ColourScheme kColourDisplay{{14, 9}, {0, 7}, {14, 4}, {11, 5}, {15, 4}, {11, 4}};
inline constexpr ColourScheme kMonochromeDisplay{{7, 0}, {0, 7}, {15, 0}, {7, 0}, {7, 0}, {7, 0}};
// Light grey on black: the fatal notice and the cleared screen left at exit.
inline constexpr ColourPair kPlainColours{7, 0};

// A fixed text at its place on a screen, so that a screen's texts can be
// read, and checked, in one table at the top of the file that draws it. A
// value the text introduces is printed after it, at the cursor.
struct PlacedText {
    int row;
    int column;  // or kCentred
    std::string_view text;
};
// As a column: the text is centred on its row.
inline constexpr int kCentred = 0;

// Monochrome when the terminal shows no colours or NO_COLOR is set.
bool probeDisplay(bool terminalHasColours, bool noColorSet);
const ColourScheme& colourScheme(bool monochrome);

// n copies of one character: the rows of frames and bars.
std::string repeated(char ch, int n);
// One row of a frame: its left corner or side, n fill characters, its
// right one.
std::string frameRow(char left, char fill, int n, char right);

void setColours(ScreenBuffer& s, ColourPair c);
void printCentered(ScreenBuffer& s, int row, std::string_view text);
void printAt(ScreenBuffer& s, int row, int column, std::string_view text);
void printPlaced(ScreenBuffer& s, const PlacedText& t);
// A line the program adds below what a screen printed (the cause of a
// failure): at the cursor, cut short of the row's last column, and ending
// in a line end only when that does not scroll, so a screen is never moved
// up by it.
void printAddedLine(ScreenBuffer& s, std::string_view text);
void drawBox(ScreenBuffer& s, int innerRows);
void drawMainFrame(ScreenBuffer& s);

}  // namespace synclok
