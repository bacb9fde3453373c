// The local hour and the local calendar date of the chosen time standard.
//
// All arithmetic is on whole days and hours, with divisibility by 4 as the
// leap-year rule: that is exact for the only years accepted, 1980 to 2099.
#include "timeset/local_date.h"

#include <array>

#include "shell/text_forms.h"
#include "timeset/numeric.h"

namespace synclok {

namespace {

constexpr std::array<int, 12> kMonthLengths{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int kFebruary = 1;  // index into kMonthLengths
constexpr std::int32_t kMjdOfLastDayOf1986 = 46795;
constexpr int kFirstYearSearched = 1987;
// The line comes from a telephone line: a wild MJD must not keep the search
// going for ever (a float count near 2^33 no longer grows by 365).
constexpr int kLastYearSearched = 32767;
constexpr int kFirstYearAccepted = 1980;
constexpr int kLastYearAccepted = 2099;
constexpr int kHoursPerDay = 24;

bool isLeap(int year) { return year % 4 == 0; }

}  // namespace

void toLocalHour(const TimeSignal& sig, std::int16_t utcHourOffset, TimeSetValues& v) {
    int hour = utcHourOffset + sig.utcHour;
    if (hour >= kHoursPerDay) hour -= kHoursPerDay;
    v.localHourText = twoDigits(saturateInt16(hour));
}

YearSearch findYear(std::int16_t dayOfYear, float mjd) {
    int year = kFirstYearSearched;
    float count = static_cast<float>(std::int32_t{dayOfYear} + kMjdOfLastDayOf1986);
    while (count < mjd && year < kLastYearSearched) {
        count += isLeap(year) ? 366.0f : 365.0f;
        ++year;
    }
    return {year, count == mjd};
}

bool convertToLocalDate(TimeSignal& sig, std::int16_t utcHourOffset, TimeSetValues& v) {
    const YearSearch found = findYear(sig.dayOfYear, sig.mjd);
    if (!found.agree) return false;
    v.year = saturateInt16(found.year);
    v.monthLengths = kMonthLengths;
    if (isLeap(v.year)) ++v.monthLengths[kFebruary];

    // Adding the offset did not pass midnight: the zone is still on the
    // day before the UTC day.
    if (utcHourOffset != 0 && numericValue(v.localHourText) >= utcHourOffset) {
        sig.dayOfYear = saturateInt16(sig.dayOfYear - 1);
        sig.mjd -= 1;
    }

    if (sig.dayOfYear == 0) {
        // Stepped back from 1 January: New Year's Eve of the year before,
        // which may be 1986 since the search starts at 1987.
        v.year = saturateInt16(v.year - 1);
        v.dayOfMonth = 31;
        v.month = 12;
        sig.dayOfYear = isLeap(v.year) ? 366 : 365;
        // The search counts 2100 as a leap year, so a line from 1 January
        // 2101 on would step back to a 31 December that is a day off.
        return v.year <= kLastYearAccepted;
    }

    int daysBefore = 0;
    bool monthFound = false;
    for (int index = 0; index < 12; ++index) {
        if (sig.dayOfYear <= daysBefore + v.monthLengths[index]) {
            v.month = static_cast<std::int16_t>(index + 1);
            v.dayOfMonth = saturateInt16(sig.dayOfYear - daysBefore);
            monthFound = true;
            break;
        }
        daysBefore += v.monthLengths[index];
    }
    if (!monthFound) return false;

    if (v.dayOfMonth <= 0 || v.month <= 0 || v.year < kFirstYearAccepted) return false;
    if (v.dayOfMonth > 31 || v.month > 12 || v.year > kLastYearAccepted) return false;
    return true;
}

std::string dateText(const TimeSetValues& v) {
    return dateText(v.month, v.dayOfMonth, v.year);
}

}  // namespace synclok
