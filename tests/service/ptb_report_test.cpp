// The report lines a time set on the European time code adds.
#include "service/ptb_report.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace synclok {
namespace {

PtbTimeCode summerCode() {
    PtbTimeCode code;
    code.zone = "MESZ";
    code.localMinusUtcMinutes = 120;
    code.changeMonth = 10;
    code.changeDay = 31;
    code.changeHour = 3;
    code.year = 2027;
    code.month = 7;
    code.delayMs = 50;
    return code;
}

TEST(PtbReportLines, ZoneChangeLeapSecondDut1AndWhoseDelay) {
    struct Case {
        const char* what;
        PtbTimeCode code;
        std::optional<double> entered;
        std::vector<std::string> lines;
    };
    PtbTimeCode measured = summerCode();
    measured.mark = '#';
    measured.delayMs = 37;
    PtbTimeCode leap = summerCode();
    leap.leapSecond = 1;
    leap.leapMonth = 12;
    leap.dut1Tenths = -4;
    // Announced in July for the end of the next June.
    PtbTimeCode leapNextYear = summerCode();
    leapNextYear.leapSecond = -1;
    leapNextYear.leapMonth = 6;
    leapNextYear.dut1Tenths = 3;
    PtbTimeCode unnamed = summerCode();
    unnamed.zone = "";
    unnamed.localMinusUtcMinutes = -210;
    unnamed.changeMonth = 0;
    const Case cases[] = {
        {"assumed", summerCode(), std::nullopt,
         {"Service's local time is: MESZ (UTC+02:00)", "Next summer time change: 10-31 at 03:00 local time",
          "Line delay:              50 ms, assumed by the service"}},
        {"entered", summerCode(), 0.0405,
         {"Service's local time is: MESZ (UTC+02:00)", "Next summer time change: 10-31 at 03:00 local time",
          "Line delay:              40.5 ms entered (the service assumed 50 ms)"}},
        {"measured, entered ignored", measured, 0.040,
         {"Service's local time is: MESZ (UTC+02:00)", "Next summer time change: 10-31 at 03:00 local time",
          "Line delay:              37 ms, measured by the service"}},
        {"leap second", leap, std::nullopt,
         {"Service's local time is: MESZ (UTC+02:00)", "Next summer time change: 10-31 at 03:00 local time",
          "Leap Second announced:   +1 at the end of 2027-12", "DUT1 (UT1 - UTC) is:     -0.4 s",
          "Line delay:              50 ms, assumed by the service"}},
        {"leap second next year", leapNextYear, std::nullopt,
         {"Service's local time is: MESZ (UTC+02:00)", "Next summer time change: 10-31 at 03:00 local time",
          "Leap Second announced:   -1 at the end of 2028-06", "DUT1 (UT1 - UTC) is:     +0.3 s",
          "Line delay:              50 ms, assumed by the service"}},
        {"unnamed zone without changes", unnamed, std::nullopt,
         {"Service's local time is: unnamed (UTC-03:30)", "Line delay:              50 ms, assumed by the service"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ptbReportLines(c.code, c.entered), c.lines) << c.what;
}

}  // namespace
}  // namespace synclok
