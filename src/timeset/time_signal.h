// The time set's working signal, filled from a service driver's code: the
// one-minute advance and the time-field checks.
//
// Each service's driver reads its own line (service/); what arrives here is
// its code, whose fields a time set still judges before it sets a clock.
#pragma once

#include <string>

#include "service/time_code.h"
#include "timeset/values.h"

namespace synclok {

// Fills sig from a driver's code: the MJD, the day of the year, the hour,
// and the minute and second as two digits.
void fillTimeSignal(const TimeCode& code, TimeSignal& sig);

// Moves sig on by one minute, carrying into the hour, the day and the year.
void advanceOneMinute(TimeSignal& sig);

// True when sig, as parsed and before any advance, names an instant that
// exists: hour 0..23, minute and second 0..59, and a day of the year that
// its year has, with a Modified Julian Date that agrees with it. The year
// range is the date conversion's to judge.
bool namesRealInstant(const TimeSignal& sig);

// True when hour is 0..24 and minute and second are 0..59, by numeric value.
bool timeFieldsValid(const std::string& localHourText, const std::string& minuteText,
                     const std::string& secondText);

}  // namespace synclok
