// The lines a time set on the NIST service adds to its report.
//
// The NIST line says more than the time: an announced leap second, UT1 - UTC
// and the US daylight-saving code. The report shows them after the day of
// the year; the daylight code is shown, never applied (the time standard
// still comes from the settings).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/nist_line.h"

namespace synclok {

// Shown when no measured ('#') mark came and the set used a "*" mark: the
// line delay it assumed, the one entered (nothing for none) or else the
// default, e.g. "Line delay not measured: 45 ms assumed (the default)".
std::string lineDelayNotMeasured(std::optional<double> enteredSeconds);

// The leap second when one is announced, DUT1 when it is not 0, and the
// daylight code always, in that order.
std::vector<std::string> nistReportLines(const NistTimeCode& code);

// The delay's line of a TimeCode from NIST's line: the assumed delay when
// its mark was not measured, else "" (nothing to say).
std::string nistDelayLine(const TimeCode& code, std::optional<double> enteredSeconds);

}  // namespace synclok
