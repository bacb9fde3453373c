// The report lines a NIST time set adds.
#include "service/nist_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace synclok {
namespace {

TEST(NistReportLines, LeapSecondAndDut1OnlyWhenTheyAreNotZero) {
    struct Case {
        int leapWarning;
        int dut1Tenths;
        int dstCode;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {0, 0, 50, {"US Daylight Time code:    50"}},
        {0, 0, 0, {"US Daylight Time code:    00"}},
        {0, 0, 1, {"US Daylight Time code:    01"}},
        {0, 3, 0, {"DUT1 (UT1 - UTC) is:     +0.3 s", "US Daylight Time code:    00"}},
        {0, -7, 0, {"DUT1 (UT1 - UTC) is:     -0.7 s", "US Daylight Time code:    00"}},
        {1, 4, 0,
         {"Leap Second at month end:  +1", "DUT1 (UT1 - UTC) is:     +0.4 s", "US Daylight Time code:    00"}},
        {2, 0, 50, {"Leap Second at month end:  -1", "US Daylight Time code:    50"}},
    };
    for (const Case& c : cases) {
        NistTimeCode code;
        code.leapWarning = c.leapWarning;
        code.dut1Tenths = c.dut1Tenths;
        code.dstCode = c.dstCode;
        EXPECT_EQ(nistReportLines(code), c.lines) << c.leapWarning << " " << c.dut1Tenths << " " << c.dstCode;
    }
}

// The line of a set on a "*" mark names the delay it really assumed.
TEST(NistReport, TheUncalibratedLineSaysWhichDelayWasAssumed) {
    EXPECT_EQ(lineDelayNotMeasured(std::nullopt), "Line delay not measured: 45 ms assumed (the default)");
    EXPECT_EQ(lineDelayNotMeasured(0.120), "Line delay not measured: 120 ms assumed (--line-delay)");
    EXPECT_EQ(lineDelayNotMeasured(0.0375), "Line delay not measured: 37.5 ms assumed (--line-delay)");
}

}  // namespace
}  // namespace synclok
