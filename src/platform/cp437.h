// Code page 437, the screen's character set, against Unicode.
//
// The screen keeps glyph bytes exactly as they were printed; only at the
// terminal does a byte become a Unicode character. The table is our own and
// covers all 256 codes: the control range shows code page 437's pictures
// (the console acts on a few control bytes before they ever reach a cell),
// and byte 0 shows as a blank, an empty cell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace synclok {

// The Unicode character that shows a code page 437 byte.
char32_t cp437ToUnicode(std::uint8_t byte);

// The code page 437 byte showing a Unicode character, if there is one
// (used for typed keys; U+0020 gives 32, never 0).
std::optional<std::uint8_t> unicodeToCp437(char32_t ch);

// A Unicode character encoded as UTF-8.
std::string toUtf8(char32_t ch);

// Code page 437 bytes as UTF-8 text, e.g. for comparing screen rows in tests.
std::string cp437ToUtf8(std::string_view bytes);

}  // namespace synclok
