// The local hour and the local calendar date of the chosen time standard.
//
// The time line names the UTC day twice (day of the year and Modified Julian
// Date) but not the year; the year is found from the two counts, which must
// agree, and every zone lies west of Greenwich, so the local day is the UTC
// day or the one before.
#pragma once

#include <cstdint>
#include <string>

#include "timeset/values.h"

namespace synclok {

// Sets localHourText: the UTC hour plus offset, less 24 once if needed, as two digits.
void toLocalHour(const TimeSignal& sig, std::int16_t utcHourOffset, TimeSetValues& v);

// The year found for a day of the year and an MJD, and whether the two counts agree.
struct YearSearch {
    int year;
    bool agree;
};

// Searches from 1987 for the year in which dayOfYear has the date mjd.
YearSearch findYear(std::int16_t dayOfYear, float mjd);

// Finds year, month and day of the local date, stepping sig back to the local
// day; false when the counts disagree or the date cannot be formed.
bool convertToLocalDate(TimeSignal& sig, std::int16_t utcHourOffset, TimeSetValues& v);

// The local date as mm-dd-yyyy.
std::string dateText(const TimeSetValues& v);

}  // namespace synclok
