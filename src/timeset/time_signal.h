// Taking the accepted time line apart, and the time-field checks.
//
// The service's time line has fixed columns; nothing about them is checked
// before they are read, so every reader here copes with short or odd lines.
#pragma once

#include <string>
#include <string_view>

#include "service/time_code.h"
#include "timeset/values.h"

namespace synclok {

// Fills sig from the fixed columns of line; missing columns read as empty.
void parseTimeSignal(const std::string& line, TimeSignal& sig);

// Fills sig from a driver's code: the MJD, the day of the year, the hour,
// and the minute and second as two digits.
void fillTimeSignal(const TimeCode& code, TimeSignal& sig);

// Moves sig on by one minute, carrying into the hour, the day and the year.
void advanceOneMinute(TimeSignal& sig);

// Turns a leading blank of a two-character field into "0" (" 7" -> "07").
void padLeadingBlank(std::string& twoChars);

// True when the line names second 60: the service's leap second, which no
// clock here can be set to. Such a line is passed over like a damaged one.
bool namesLeapSecond(const std::string& line);

// True when sig, as parsed and before any advance, names an instant that
// exists: hour 0..23, minute and second 0..59, and a day of the year that
// its year has, with a Modified Julian Date that agrees with it. The year
// range is the date conversion's to judge.
bool namesRealInstant(const TimeSignal& sig);

// True when hour is 0..24 and minute and second are 0..59, by numeric value.
bool timeFieldsValid(const std::string& localHourText, const std::string& minuteText,
                     const std::string& secondText);

}  // namespace synclok
