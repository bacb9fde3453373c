// A screen as text, and golden files of whole screens.
//
// screenText() turns a ScreenBuffer into lines a person can read and diff:
// one line per row, the code page 437 glyphs as UTF-8 through the program's
// own table, trailing blanks dropped. With the colour map, a legend and a
// second block of 25 rows follow, one letter per cell, each letter standing
// for one foreground/background pair in the order the pairs first appear.
//
// matchesGolden() compares such a text with tests/golden/NAME.txt and on a
// mismatch shows the two screens side by side, the differing rows marked.
// With SYNCLOK_UPDATE_GOLDEN=1 in the environment it writes the file
// instead; read what it wrote before committing it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/screen_buffer.h"

namespace synclok::testing {

enum class ColourMap { Without, With };

std::string screenText(const ScreenBuffer& screen, ColourMap colours = ColourMap::With);

::testing::AssertionResult matchesGolden(std::string_view name, const std::string& text);

// Lines a and b side by side, expected | actual, rows that differ marked;
// also for the failure messages of tests that compare screens themselves.
std::string sideBySide(const std::string& expected, const std::string& actual);

// True when the text area shows these lines in this order on consecutive
// rows, each row compared without its trailing blanks.
bool showsOnConsecutiveRows(const ScreenBuffer& screen, const std::vector<std::string>& lines);

}  // namespace synclok::testing
