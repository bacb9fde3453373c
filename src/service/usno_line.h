// How the Naval Observatory's time line is told from the rest of what the
// service sends, and what its on-time mark looks like.
//
// The line ("48422 166 153045 UTC", then CR) names the instant at which the
// line after it, a "*" alone, arrives.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "service/time_code.h"

namespace synclok {

// A time line whole, the line the framing hands on and a time set may
// parse: exactly 20 characters before its carriage return (blanks after
// them allowed), digits in columns 1-5, 7-9 and 11-16, blanks in 6, 10 and
// 17, and "UTC" in 18-20. The time set reads fixed columns, so a digit that
// line noise inserted or dropped would shift every field after it and step
// the clock by hours, and a digit turned into a blank would leave a field
// that reads as another number (" 7" for 47): such a line is damaged and
// passed over, as are greetings and short noise.
bool recognisesUsnoLine(std::string_view line);
// Whether a line's first characters (no carriage return yet) fit that
// form so far, so that the line may still become a time line.
bool mayBeginUsnoLine(std::string_view soFar);
// The characters of a time line before its carriage return, blanks after
// them not counted.
inline constexpr std::size_t kUsnoLineLength = 20;

// The on-time mark: a "*" alone with its carriage return (line feeds never
// reach a line). Anything else, a modem's NO CARRIER included, arrives at no
// particular moment.
bool isUsnoMark(std::string_view line);

// A recognised line's columns as a TimeCode: MJD in 1-5, day of the year
// in 7-9, hour, minute and second in 11-16. The columns are not checked against each other:
// the time set judges whether they name a real instant. Nothing for a
// line that is not recognised.
std::optional<TimeCode> parseUsnoTimeCode(std::string_view line);

}  // namespace synclok
