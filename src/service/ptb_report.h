// The lines a time set on the European time code adds to its report.
//
// The line names the local time of the service's country, the next change
// between its standard and summer time, any announced leap second and
// DUT1, and the delay its marker was sent early by: the report shows them
// after the day of the year, and says whose delay the set used.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "service/ptb_line.h"

namespace synclok {

// The service's local time and its offset, the next change when the zone
// has one, an announced leap second, DUT1 when it is not 0, and the delay
// used: measured by the service, assumed by it, or entered (lineDelaySeconds,
// used only for an assumed delay), in that order.
std::vector<std::string> ptbReportLines(const PtbTimeCode& code, std::optional<double> lineDelaySeconds);
// The same without the delay's line, which comes last.
std::vector<std::string> ptbServiceLines(const PtbTimeCode& code);
// The line that says the local time of the code could not be checked: the
// number dialled is no known laboratory's, so no legal time judged it.
std::string ptbUncheckedLocalTimeLine();
// The delay's line of a TimeCode from the European code: measured by the
// service, assumed by it, or entered (used only for an assumed delay).
std::string ptbDelayLine(const TimeCode& code, std::optional<double> lineDelaySeconds);

}  // namespace synclok
