// The code page 437 table: known glyphs, a full round trip, no duplicates.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace synclok {
namespace {

struct KnownGlyph {
    int byte;
    char32_t unicode;
};

// The glyphs the program's screens draw with, and the ends of each range.
constexpr KnownGlyph kKnownGlyphs[] = {
    {0, U' '},         {1, U'\u263A'},   {7, U'\u2022'},   {16, U'\u25BA'},  {17, U'\u25C4'},
    {22, U'\u25AC'},   {24, U'\u2191'},  {31, U'\u25BC'},  {32, U' '},       {65, U'A'},
    {126, U'~'},       {127, U'\u2302'}, {128, U'\u00C7'}, {155, U'\u00A2'}, {158, U'\u20A7'},
    {176, U'\u2591'},  {177, U'\u2592'}, {178, U'\u2593'}, {179, U'\u2502'}, {184, U'\u2555'},
    {186, U'\u2551'},  {187, U'\u2557'}, {188, U'\u255D'}, {190, U'\u255B'}, {192, U'\u2514'},
    {196, U'\u2500'},  {200, U'\u255A'}, {201, U'\u2554'}, {205, U'\u2550'}, {212, U'\u2558'},
    {213, U'\u2552'},  {217, U'\u2518'}, {219, U'\u2588'}, {220, U'\u2584'}, {221, U'\u258C'},
    {222, U'\u2590'},  {223, U'\u2580'}, {224, U'\u03B1'}, {225, U'\u00DF'}, {248, U'\u00B0'},
    {254, U'\u25A0'},  {255, U'\u00A0'},
};

TEST(Cp437Test, KnownGlyphs) {
    for (const auto& k : kKnownGlyphs)
        EXPECT_EQ(cp437ToUnicode(static_cast<std::uint8_t>(k.byte)), k.unicode) << "byte " << k.byte;
}

TEST(Cp437Test, EveryByteButZeroRoundTrips) {
    for (int b = 1; b < 256; ++b) {
        auto back = unicodeToCp437(cp437ToUnicode(static_cast<std::uint8_t>(b)));
        ASSERT_TRUE(back.has_value()) << "byte " << b;
        EXPECT_EQ(*back, b);
    }
}

TEST(Cp437Test, NoTwoBytesShareAGlyph) {
    std::set<char32_t> seen;
    for (int b = 1; b < 256; ++b)
        EXPECT_TRUE(seen.insert(cp437ToUnicode(static_cast<std::uint8_t>(b))).second) << "byte " << b;
}

TEST(Cp437Test, CharactersOutsideTheCodePageHaveNoByte) {
    for (char32_t ch : {U'\u20AC', U'\u0100', U'\x7F', U'\x01', U'\U0001F600'})
        EXPECT_FALSE(unicodeToCp437(ch).has_value()) << static_cast<unsigned>(ch);
}

TEST(Cp437Test, Utf8OfScreenText) {
    EXPECT_EQ(cp437ToUtf8("\xD5\xCD\xB8 ok"), "╒═╕ ok");
    EXPECT_EQ(cp437ToUtf8(std::string("\x00\xB0", 2)), " ░");
    EXPECT_EQ(toUtf8(U'\u00E9'), "é");
    EXPECT_EQ(toUtf8(U'\U0001F600'), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace synclok
