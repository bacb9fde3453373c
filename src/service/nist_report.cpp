// The lines a time set on the NIST service adds to its report.
#include "service/nist_report.h"

#include <cstdio>
#include <cstdlib>

namespace synclok {
namespace {

// A label's value follows it on its line.
constexpr std::string_view kLeapSecondLabel = "Leap Second at month end:  ";
constexpr std::string_view kDut1Label = "DUT1 (UT1 - UTC) is:     ";
constexpr std::string_view kDaylightCodeLabel = "US Daylight Time code:    ";

constexpr std::string_view kNotMeasured = "Line delay not measured: ";

}  // namespace

std::string lineDelayNotMeasured(std::optional<double> enteredSeconds) {
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.1f", enteredSeconds.value_or(kNistDefaultLineDelaySeconds) * 1000);
    std::string amount = ms;
    if (amount.ends_with(".0")) amount.resize(amount.size() - 2);
    return std::string(kNotMeasured) + amount + " ms assumed" + (enteredSeconds ? " (--line-delay)" : " (the default)");
}

std::string nistDelayLine(const TimeCode& code, std::optional<double> enteredSeconds) {
    return code.calibrated() ? std::string() : lineDelayNotMeasured(enteredSeconds);
}

std::vector<std::string> nistReportLines(const NistTimeCode& code) {
    std::vector<std::string> lines;
    char value[16];
    if (const int leap = code.leapSecond(); leap != 0) {
        std::snprintf(value, sizeof value, "%+d", leap);
        lines.push_back(std::string(kLeapSecondLabel) + value);
    }
    if (code.dut1Tenths != 0) {
        const int tenths = std::abs(code.dut1Tenths);
        std::snprintf(value, sizeof value, "%c%d.%d s", code.dut1Tenths < 0 ? '-' : '+', tenths / 10, tenths % 10);
        lines.push_back(std::string(kDut1Label) + value);
    }
    std::snprintf(value, sizeof value, "%02d", code.dstCode);
    lines.push_back(std::string(kDaylightCodeLabel) + value);
    return lines;
}

}  // namespace synclok
