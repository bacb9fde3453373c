// The text forms every screen, report and file of the program writes its
// numbers, dates and times in, and the characters it accepts from a user
// or passes through from the line.
//
// They are one program's habits, so they live in one place: a date on the
// time-set report, in the capture file's header and in the main screen all
// read alike.
#pragma once

#include <string>
#include <string_view>

namespace synclok {

// The 97 characters the editor accepts and the terminal passes through.
extern const std::string_view kAcceptedCharacters;

// Decimal digits of value, with a "0" in front of a single digit ("7" -> "07").
std::string twoDigits(int value);
// The program's numeric text form: sign or blank, the digits, a blank (39 -> " 39 ").
std::string numericText(long long value);
// The program's date form, mm-dd-yyyy (the year in four digits).
std::string dateText(int month, int day, int year);
// A time of day (seconds since midnight, fractional) in whole seconds as
// hh:mm:ss: whole seconds, the fraction cut off.
std::string timeOfDayText(double secondsSinceMidnight);
// The 24-hour clock text of hours, minutes and seconds, e.g. "09:05:03".
std::string clockText24(int h, int m, int s);

}  // namespace synclok
