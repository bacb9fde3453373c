// The lines a time set on the European time code adds to its report.
#include "service/ptb_report.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace synclok {
namespace {

// A label's value follows it on its line, in the report's value column.
constexpr std::string_view kZoneLabel = "Service's local time is: ";
constexpr std::string_view kChangeLabel = "Next summer time change: ";
constexpr std::string_view kLeapSecondLabel = "Leap Second announced:   ";
constexpr std::string_view kDut1Label = "DUT1 (UT1 - UTC) is:     ";
constexpr std::string_view kDelayLabel = "Line delay:              ";
constexpr std::string_view kUncheckedLabel = "Local time not checked:  ";

std::string offsetText(int minutes) {
    char text[16];
    const int m = std::abs(minutes);
    std::snprintf(text, sizeof text, "UTC%c%02d:%02d", minutes < 0 ? '-' : '+', m / 60, m % 60);
    return text;
}

std::string delayLine(bool measured, int delayMs, std::optional<double> entered) {
    char text[64];
    if (measured)
        std::snprintf(text, sizeof text, "%d ms, measured by the service", delayMs);
    else if (entered)
        std::snprintf(text, sizeof text, "%.1f ms entered (the service assumed %d ms)", *entered * 1000, delayMs);
    else
        std::snprintf(text, sizeof text, "%d ms, assumed by the service", delayMs);
    return std::string(kDelayLabel) + text;
}

}  // namespace

std::vector<std::string> ptbReportLines(const PtbTimeCode& code, std::optional<double> lineDelaySeconds) {
    std::vector<std::string> lines = ptbServiceLines(code);
    lines.push_back(delayLine(code.measured(), code.delayMs, lineDelaySeconds));
    return lines;
}

std::string ptbUncheckedLocalTimeLine() {
    return std::string(kUncheckedLabel) + "the number dialled is no known laboratory's";
}

std::string ptbDelayLine(const TimeCode& code, std::optional<double> lineDelaySeconds) {
    return delayLine(code.calibrated(), static_cast<int>(code.advanceMicros / 1000), lineDelaySeconds);
}

std::vector<std::string> ptbServiceLines(const PtbTimeCode& code) {
    std::vector<std::string> lines;
    char value[48];
    const std::string zone = code.zone.empty() ? std::string("unnamed") : code.zone;
    lines.push_back(std::string(kZoneLabel) + zone + " (" + offsetText(code.localMinusUtcMinutes) + ")");
    if (code.changeMonth != 0) {
        std::snprintf(value, sizeof value, "%02d-%02d at %02d:00 local time", code.changeMonth, code.changeDay,
                      code.changeHour);
        lines.push_back(std::string(kChangeLabel) + value);
    }
    if (code.leapSecond != 0) {
        // The month named is this one or one of the next year's.
        const int year = code.leapMonth < code.month ? code.year + 1 : code.year;
        std::snprintf(value, sizeof value, "%+d at the end of %04d-%02d", code.leapSecond, year, code.leapMonth);
        lines.push_back(std::string(kLeapSecondLabel) + value);
    }
    if (code.dut1Tenths != 0) {
        const int tenths = std::abs(code.dut1Tenths);
        std::snprintf(value, sizeof value, "%c0.%d s", code.dut1Tenths < 0 ? '-' : '+', tenths);
        lines.push_back(std::string(kDut1Label) + value);
    }
    return lines;
}

}  // namespace synclok
