// The working signal from a driver's code, the one-minute advance and the
// time-field checks.
#include "timeset/time_signal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "service/usno_line.h"
#include "support/service_line.h"

namespace synclok {
namespace {

using testing::dayOfYearOf;
using testing::mjdOf;
using testing::serviceLineFor;

std::string twoDigitsForTest(long long value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02lld", value);
    return text;
}

struct AdvanceCase {
    const char* name;
    float mjd;
    int dayOfYear;
    int utcHour;
    std::string minuteText;
    std::string secondText;
    float wantMjd;
    int wantDay;
    int wantHour;
    std::string wantMinute;
    std::string wantSecond;
};

void PrintTo(const AdvanceCase& c, std::ostream* os) { *os << c.name; }

class AdvanceOneMinuteTest : public ::testing::TestWithParam<AdvanceCase> {};

TEST_P(AdvanceOneMinuteTest, CarriesAsFarAsNeeded) {
    const AdvanceCase& c = GetParam();
    TimeSignal sig{c.mjd, static_cast<std::int16_t>(c.dayOfYear), static_cast<std::int16_t>(c.utcHour),
                   c.minuteText, c.secondText};
    advanceOneMinute(sig);
    EXPECT_EQ(sig.mjd, c.wantMjd);
    EXPECT_EQ(sig.dayOfYear, c.wantDay);
    EXPECT_EQ(sig.utcHour, c.wantHour);
    EXPECT_EQ(sig.minuteText, c.wantMinute);
    EXPECT_EQ(sig.secondText, c.wantSecond);
}

INSTANTIATE_TEST_SUITE_P(
    Carries, AdvanceOneMinuteTest,
    ::testing::Values(
        AdvanceCase{"minute", 48422, 166, 15, "30", "45", 48422, 166, 15, "31", "45"},
        AdvanceCase{"singleDigitMinute", 48422, 166, 15, "05", "07", 48422, 166, 15, "06", "07"},
        AdvanceCase{"blankPaddedFields", 48422, 166, 15, " 8", " 3", 48422, 166, 15, "09", "03"},
        AdvanceCase{"hour", 48422, 166, 15, "59", "10", 48422, 166, 16, "00", "10"},
        AdvanceCase{"day", 48422, 166, 23, "59", "10", 48423, 167, 0, "00", "10"},
        AdvanceCase{"yearEnd1991", 48621, 365, 23, "59", "30", 48622, 1, 0, "00", "30"},
        AdvanceCase{"leapYearEnd1992", 48987, 366, 23, "59", "45", 48988, 1, 0, "00", "45"},
        AdvanceCase{"intoLeapDay366", 48986, 365, 23, "59", "12", 48987, 366, 0, "00", "12"},
        AdvanceCase{"leapDayFebruary29", 48680, 59, 23, "59", "00", 48681, 60, 0, "00", "00"},
        AdvanceCase{"secondsZero", 48422, 166, 15, "30", "00", 48422, 166, 15, "31", "00"},
        // Without a carry the day tests still run on what the line said.
        AdvanceCase{"hour24WithoutCarry", 48422, 166, 24, "10", "00", 48423, 167, 0, "11", "00"},
        AdvanceCase{"day366InCommonYearWithoutCarry", 48620, 366, 12, "10", "05", 48620, 1, 12, "00",
                    "05"},
        AdvanceCase{"day366InLeapYearWithoutCarry", 48987, 366, 12, "10", "05", 48987, 366, 12, "11",
                    "05"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AdvanceOneMinute, WildValuesDoNotMisbehave) {
    TimeSignal sig{3e38f, INT16_MAX, INT16_MAX, "99", "99"};
    advanceOneMinute(sig);
    EXPECT_EQ(sig.utcHour, INT16_MAX);
    EXPECT_EQ(sig.minuteText, "100");
    TimeSignal nan{std::numeric_limits<float>::quiet_NaN(), 365, 23, "59", "00"};
    advanceOneMinute(nan);
    // The year search stops at once at 1987, not a leap year: day 366 becomes day 1.
    EXPECT_EQ(nan.dayOfYear, 1);
    EXPECT_EQ(nan.utcHour, 0);
}

// The advance against the calendar: the line for t, advanced, names t + 60 s.
TEST(AdvanceOneMinute, MatchesTheCalendarFrom1987To2099) {
    using namespace std::chrono;
    std::vector<sys_seconds> instants;
    const sys_seconds first = sys_days{year{1987} / 1 / 1};
    const sys_seconds last = sys_days{year{2100} / 1 / 1} - minutes{1};
    for (sys_seconds t = first; t < last; t += hours{7} + minutes{13} + seconds{17}) instants.push_back(t);
    // Every day's last minute, so each day, month and year carry is crossed.
    for (sys_days d = floor<days>(first); d < floor<days>(last); d += days{1})
        instants.push_back(d + hours{23} + minutes{59} + seconds{(d.time_since_epoch().count() % 60 + 60) % 60});

    for (const sys_seconds t : instants) {
        TimeSignal sig;
        fillTimeSignal(*parseUsnoTimeCode(serviceLineFor(t)), sig);
        advanceOneMinute(sig);

        const sys_seconds later = t + seconds{60};
        const sys_days day = floor<days>(later);
        const hh_mm_ss<seconds> time{later - day};
        ASSERT_EQ(sig.mjd, static_cast<float>(mjdOf(day))) << serviceLineFor(t);
        ASSERT_EQ(sig.dayOfYear, dayOfYearOf(day)) << serviceLineFor(t);
        ASSERT_EQ(sig.utcHour, time.hours().count()) << serviceLineFor(t);
        ASSERT_EQ(sig.minuteText, twoDigitsForTest(time.minutes().count())) << serviceLineFor(t);
        ASSERT_EQ(sig.secondText, twoDigitsForTest(time.seconds().count())) << serviceLineFor(t);
    }
}

struct FieldCase {
    std::string hour;
    std::string minute;
    std::string second;
    bool valid;
};

TEST(TimeFieldsValid, HourUpTo24MinuteAndSecondUpTo59) {
    const FieldCase cases[] = {
        {"11", "30", "45", true},  {"00", "00", "00", true},  {"24", "00", "00", true},
        {"23", "59", "59", true},  {"25", "00", "00", false}, {"-1", "00", "00", false},
        {"11", "60", "00", false}, {"11", "30", "75", false}, {"11", "30", "60", false},
        {"11", "07", "03", true},  {"11", "UT", "00", true},  // no digits reads as 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(timeFieldsValid(c.hour, c.minute, c.second), c.valid)
            << c.hour << ":" << c.minute << ":" << c.second;
}

// The service zero-pads its fields: a minute of a blank and a 7 is a digit
// lost on the line, not minute 07, and never reaches the signal; the
// minute 07 as sent fills as two digits and passes.
TEST(TimeFieldsValid, OnlyZeroPaddedMinuteAndSecondFillTheSignal) {
    EXPECT_FALSE(parseUsnoTimeCode("48422 166 15 7 5 UTC\r"));
    EXPECT_FALSE(parseUsnoTimeCode("48422 166 15 705 UTC\r"));
    const auto code = parseUsnoTimeCode("48422 166 150705 UTC\r");
    ASSERT_TRUE(code);
    TimeSignal sig;
    fillTimeSignal(*code, sig);
    EXPECT_EQ(sig.minuteText, "07");
    EXPECT_EQ(sig.secondText, "05");
    EXPECT_TRUE(timeFieldsValid("11", sig.minuteText, sig.secondText));
}

}  // namespace
}  // namespace synclok
