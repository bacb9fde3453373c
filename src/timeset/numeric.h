// Reading numbers out of received text.
//
// The time line arrives as characters from a telephone line, so every field
// is read the forgiving way a decimal number is read from text, and every
// reading is safe on whatever bytes and lengths actually arrive.
#pragma once

#include <cstdint>
#include <string_view>

namespace synclok {

// The decimal number at the start of field: blanks ignored, optional sign,
// digits with an optional point, up to the first other character; 0 if none.
double numericValue(std::string_view field);

// Nearest integer, a half going to the even neighbour; saturates at the int range, NaN gives 0.
int roundHalfEven(double value);

// value clamped into the 16-bit signed range.
std::int16_t saturateInt16(long long value);

}  // namespace synclok
