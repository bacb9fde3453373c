// A laboratory's legal time: the local time its lines name beside UTC.
//
// A line that names a local time says twice which second it is; the local
// half is only a check on the UTC half when the reader knows which local
// time the laboratory keeps at that instant. A zone name, offset or
// repeated-hour mark that is not the laboratory's own for the instant the
// UTC fields name was damaged on the way, or comes from somewhere else.
#pragma once

#include <cstdint>
#include <string_view>

namespace synclok {

// The two local times of a laboratory that changes to summer time and
// back on the last Sundays of two months, at the same UTC hour each time.
struct LegalTime {
    std::string_view standardName;  // "MEZ"
    int standardMinutesAhead;       // 60: standard time is UTC+1
    std::string_view summerName;    // "MESZ"
    int summerMinutesAhead;         // 120
    int summerStartMonth;           // 3: summer time from the last Sunday of March
    int summerEndMonth;             // 10: to the last Sunday of October
    int changeUtcHour;              // 1: both changes at 01:00 UTC
};

// The local time a laboratory keeps at one instant.
struct LegalZone {
    std::string_view name;
    int minutesAheadOfUtc = 0;
    // The instant is in one of the two local hours that have the same
    // clock reading at the change back to standard time: the first (still
    // summer time) or the second (standard time again).
    enum class RepeatedHour { No, First, Second } repeated = RepeatedHour::No;
};

// The local time legal keeps at utcSeconds (seconds since the Unix epoch, UTC).
LegalZone legalZoneAt(const LegalTime& legal, std::int64_t utcSeconds);

// Whether a line's local time is the laboratory's at utcSeconds: its zone
// name and its offset those in force then, and its hour mark ':' or, in
// the repeated hour only, 'A' for the first of the two and 'B' for the
// second.
bool isLegalTimeAt(const LegalTime& legal, std::int64_t utcSeconds, std::string_view zoneName, int minutesAheadOfUtc,
                   char hourMark);

}  // namespace synclok
