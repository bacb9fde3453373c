// A laboratory's legal time at an instant.
#include "service/legal_time.h"

#include <chrono>

namespace synclok {
namespace {

constexpr std::int64_t kSecondsPerHour = 3600;
constexpr std::int64_t kSecondsPerDay = 86400;

// The change of a year's month: its last Sunday, at the change hour UTC.
std::int64_t changeAt(int year, int month, int utcHour) {
    namespace c = std::chrono;
    const c::sys_days last{c::year{year} / c::month{static_cast<unsigned>(month)} / c::Sunday[c::last]};
    return last.time_since_epoch().count() * kSecondsPerDay + utcHour * kSecondsPerHour;
}

int yearOf(std::int64_t utcSeconds) {
    using namespace std::chrono;
    const sys_days day = floor<days>(sys_seconds{seconds{utcSeconds}});
    return static_cast<int>(year_month_day{day}.year());
}

}  // namespace

LegalZone legalZoneAt(const LegalTime& legal, std::int64_t utcSeconds) {
    const int year = yearOf(utcSeconds);
    const std::int64_t summerFrom = changeAt(year, legal.summerStartMonth, legal.changeUtcHour);
    const std::int64_t summerTo = changeAt(year, legal.summerEndMonth, legal.changeUtcHour);
    const bool summer = utcSeconds >= summerFrom && utcSeconds < summerTo;
    LegalZone zone{.name = summer ? legal.summerName : legal.standardName,
                   .minutesAheadOfUtc = summer ? legal.summerMinutesAhead : legal.standardMinutesAhead};
    // The clock goes back by the difference of the two offsets, and the
    // readings of that span come twice: once before the change, once after.
    const std::int64_t repeat = (legal.summerMinutesAhead - legal.standardMinutesAhead) * std::int64_t{60};
    if (utcSeconds >= summerTo - repeat && utcSeconds < summerTo) zone.repeated = LegalZone::RepeatedHour::First;
    if (utcSeconds >= summerTo && utcSeconds < summerTo + repeat) zone.repeated = LegalZone::RepeatedHour::Second;
    return zone;
}

bool isLegalTimeAt(const LegalTime& legal, std::int64_t utcSeconds, std::string_view zoneName, int minutesAheadOfUtc,
                   char hourMark) {
    const LegalZone zone = legalZoneAt(legal, utcSeconds);
    if (zoneName != zone.name || minutesAheadOfUtc != zone.minutesAheadOfUtc) return false;
    switch (hourMark) {
    case ':': return true;
    case 'A': return zone.repeated == LegalZone::RepeatedHour::First;
    case 'B': return zone.repeated == LegalZone::RepeatedHour::Second;
    default: return false;
    }
}

}  // namespace synclok
