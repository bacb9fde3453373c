// The colour scheme and the drawing procedures every screen is made of.
#include "shell/screen.h"

#include <algorithm>

#include <string>

#include "platform/screen_buffer.h"

namespace synclok {
namespace {
constexpr std::string_view kTitle = " SYNCLOK - Time from the U.S. Naval Observatory ";
}  // namespace

std::string repeated(char ch, int n) { return std::string(static_cast<std::size_t>(n), ch); }

// Built by appending: g++ 12 warns falsely (-Wrestrict) on a character
// literal put before a temporary string with operator+.
std::string frameRow(char left, char fill, int n, char right) {
    std::string row(1, left);
    row.append(static_cast<std::size_t>(n), fill);
    row += right;
    return row;
}

bool probeDisplay(bool terminalHasColours, bool noColorSet) { return !terminalHasColours || noColorSet; }

const ColourScheme& colourScheme(bool monochrome) { return monochrome ? kMonochromeDisplay : kColourDisplay; }

void setColours(ScreenBuffer& s, ColourPair c) { s.setColours(c.fg, c.bg); }

void printCentered(ScreenBuffer& s, int row, std::string_view text) {
    int column = 40 - static_cast<int>(text.size()) / 2;
    s.locate(row, column);
    s.print(text);
}

void printAddedLine(ScreenBuffer& s, std::string_view text) {
    // Writing column 80 moves on to the next row, which scrolls from the
    // bottom one.
    const auto room = static_cast<std::size_t>(std::max(0, kColumns - s.column()));
    s.print(text.substr(0, room), s.row() < s.textBottom());
}

void printAt(ScreenBuffer& s, int row, int column, std::string_view text) {
    s.locate(row, column);
    s.print(text);
}

void printPlaced(ScreenBuffer& s, const PlacedText& t) {
    if (t.column == kCentred)
        printCentered(s, t.row, t.text);
    else
        printAt(s, t.row, t.column, t.text);
}

void drawBox(ScreenBuffer& s, int innerRows) {
    s.clear();
    printAt(s, 5, 1, frameRow('\xD5', '\xCD', 50, '\xB8'));
    for (int i = 1; i <= innerRows; ++i) printAt(s, 5 + i, 1, frameRow('\xB3', ' ', 50, '\xB3'));
    printAt(s, innerRows + 6, 1, frameRow('\xD4', '\xCD', 50, '\xBE'));
}

void drawMainFrame(ScreenBuffer& s) {
    s.clear();
    s.showCursor(false);
    s.locate(1, 1);
    s.print(frameRow('\xD5', '\xCD', 77, '\xB8'), true);
    for (int i = 0; i < 23; ++i) s.print(frameRow('\xB3', ' ', 77, '\xB3'), true);
    s.print(frameRow('\xC0', '\xC4', 77, '\xD9'));
    printCentered(s, 1, kTitle);
}

}  // namespace synclok
