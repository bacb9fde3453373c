// How the Naval Observatory's time line is told from the rest of what the
// service sends, and what its on-time mark looks like.
//
// The line ("48422 166 153045 UTC", then CR) names the instant at which the
// line after it, a "*" alone, arrives. Only the tests on the line as text
// live here; taking its columns apart is the time set's.
#pragma once

#include <string_view>

namespace synclok {

// The characters a time-signal line may hold.
inline constexpr std::string_view kTimeSignalCharacters{"0123456789UTC \r\n"};

// A line the framing looks at further: at least 20 characters, its carriage
// return counted, with "UTC" somewhere in it. Greetings and short noise are
// read past.
bool isUsnoCandidate(std::string_view line);

// True when a framed line holds only time-signal characters.
bool timeSignalCharactersOnly(std::string_view line);

// A candidate made only of time-signal characters: the line a time set may
// parse. One with any other byte is damaged and passed over.
bool recognisesUsnoLine(std::string_view line);

// The on-time mark: a "*" alone with its carriage return (line feeds never
// reach a line). Anything else, a modem's NO CARRIER included, arrives at no
// particular moment.
bool isUsnoMark(std::string_view line);

}  // namespace synclok
