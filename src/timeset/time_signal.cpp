// The time set's working signal: its filling, the one-minute advance and the
// time-field checks.
//
// The minute advance serves computers that zero their seconds whenever the
// time is set: the clock is then set at the start of the following minute,
// which may be in the next hour, day or year.
#include "timeset/time_signal.h"

#include <string>

#include "shell/text_forms.h"
#include "timeset/local_date.h"
#include "timeset/numeric.h"

namespace synclok {

namespace {

constexpr int kDaysInLongYear = 366;
constexpr int kDaysInShortYear = 365;
constexpr int kHighestHour = 24;  // 24 is refused later by the clock itself
constexpr int kHighestHourOfTheDay = 23;
constexpr int kHighestMinuteOrSecond = 59;

bool inRange(const std::string& text, int highest) {
    const double value = numericValue(text);
    return value >= 0 && value <= highest;
}

}  // namespace

void fillTimeSignal(const TimeCode& code, TimeSignal& sig) {
    sig.mjd = static_cast<float>(code.mjd);
    sig.dayOfYear = saturateInt16(code.dayOfYear);
    sig.utcHour = saturateInt16(code.hour);
    sig.minuteText = twoDigits(code.minute);
    sig.secondText = twoDigits(code.second);
}

void advanceOneMinute(TimeSignal& sig) {
    const int second = roundHalfEven(numericValue(sig.secondText));
    int minute = roundHalfEven(numericValue(sig.minuteText) + 1);
    float newMjd = sig.mjd;
    int newDay = sig.dayOfYear;

    if (minute == 60) {
        minute = 0;
        sig.utcHour = saturateInt16(sig.utcHour + 1);
    }
    // The day tests run even without a carry, so a line that already says
    // hour 24 or day 366 is normalised the same way.
    if (sig.utcHour == 24) {
        sig.utcHour = 0;
        newDay = sig.dayOfYear + 1;
        newMjd = sig.mjd + 1;
    }
    if (newDay == kDaysInLongYear + 1) {
        newDay = 1;
        minute = 0;
    }
    if (newDay == kDaysInLongYear) {
        // Only a leap year has a day 366; the year is that of the line as received.
        if (findYear(sig.dayOfYear, sig.mjd).year % 4 != 0) {
            newDay = 1;
            minute = 0;
        }
    }
    sig.mjd = newMjd;
    sig.dayOfYear = saturateInt16(newDay);
    sig.minuteText = twoDigits(minute);
    sig.secondText = twoDigits(second);
}

bool namesRealInstant(const TimeSignal& sig) {
    if (sig.utcHour < 0 || sig.utcHour > kHighestHourOfTheDay) return false;
    if (!inRange(sig.minuteText, kHighestMinuteOrSecond) || !inRange(sig.secondText, kHighestMinuteOrSecond))
        return false;
    if (sig.dayOfYear < 1) return false;
    const YearSearch found = findYear(sig.dayOfYear, sig.mjd);
    return found.agree && sig.dayOfYear <= (found.year % 4 == 0 ? kDaysInLongYear : kDaysInShortYear);
}

bool timeFieldsValid(const std::string& localHourText, const std::string& minuteText,
                     const std::string& secondText) {
    return inRange(localHourText, kHighestHour) && inRange(minuteText, kHighestMinuteOrSecond) &&
           inRange(secondText, kHighestMinuteOrSecond);
}

}  // namespace synclok
