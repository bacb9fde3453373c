// Reading numbers out of received text and writing them back as text.
//
// The time line arrives as characters from a telephone line, so every field
// is read the forgiving way a decimal number is read from text, and every
// reading is safe on whatever bytes and lengths actually arrive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace synclok {

// The decimal number at the start of field: blanks ignored, optional sign,
// digits with an optional point, up to the first other character; 0 if none.
double numericValue(std::string_view field);

// Nearest integer, a half going to the even neighbour; saturates at the int range, NaN gives 0.
int roundHalfEven(double value);

// value clamped into the 16-bit signed range.
std::int16_t saturateInt16(long long value);

// Decimal digits of value, with a "0" in front of a single digit ("7" -> "07").
std::string twoDigits(int value);

// The program's numeric text form: sign or blank, the digits, a blank (39 -> " 39 ").
std::string numericText(long long value);
// The program's date form, mm-dd-yyyy (the year in four digits).
std::string dateText(int month, int day, int year);
// A time of day (seconds since midnight, fractional) in whole seconds as
// hh:mm:ss, cut down as the DOS time text was.
std::string timeOfDayText(double secondsSinceMidnight);

}  // namespace synclok
