// Local hour, year search, local date and its text, with a cross-check
// against the standard calendar over the whole accepted range.
#include "timeset/local_date.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "service/usno_line.h"
#include "settings/settings.h"
#include "support/service_line.h"
#include "timeset/numeric.h"
#include "timeset/time_signal.h"

namespace synclok {
namespace {

using testing::dayOfYearOf;
using testing::mjdOf;
using testing::serviceLineFor;

constexpr int kUniversal = 0;
constexpr int kEasternDaylight = 2;
constexpr int kCentralStandard = 3;
constexpr int kPacificStandard = 7;

std::int16_t offsetOf(int standard) {
    return static_cast<std::int16_t>(kTimeStandards[standard].utcHourOffset());
}

TimeSignal signal(float mjd, int dayOfYear, int utcHour) {
    return TimeSignal{mjd, static_cast<std::int16_t>(dayOfYear), static_cast<std::int16_t>(utcHour),
                      "30", "45"};
}

TEST(TimeStandardTable, OffsetIsHoursFromUtcModulo24) {
    const int offsets[] = {0, 19, 20, 18, 19, 17, 18, 16, 17};
    ASSERT_EQ(std::size(offsets), kTimeStandards.size());
    for (std::size_t i = 0; i < kTimeStandards.size(); ++i)
        EXPECT_EQ(kTimeStandards[i].utcHourOffset(), offsets[i]) << kTimeStandards[i].name;
}

// Every hour of the day for every standard: the local hour and whether the
// date part steps back to the day before.
TEST(LocalHourAndStepBack, AllStandardsAllHours) {
    for (const auto& standard : kTimeStandards) {
        const auto offset = static_cast<std::int16_t>(standard.utcHourOffset());
        for (int utcHour = 0; utcHour < 24; ++utcHour) {
            TimeSignal sig = signal(48422, 166, utcHour);  // 15 June 1991
            TimeSetValues v;
            toLocalHour(sig, offset, v);
            const int wantHour = (utcHour + standard.hoursFromUtc + 24) % 24;
            // Formatted, not "0" + a temporary string, on which g++ 12
            // warns falsely (-Wrestrict) in a Release build.
            char wantText[8];
            std::snprintf(wantText, sizeof wantText, "%02d", wantHour);
            EXPECT_EQ(v.localHourText, wantText) << standard.name << " UTC " << utcHour;

            ASSERT_TRUE(convertToLocalDate(sig, offset, v)) << standard.name << " UTC " << utcHour;
            const bool dayBefore = utcHour + standard.hoursFromUtc < 0;
            EXPECT_EQ(sig.dayOfYear, dayBefore ? 165 : 166) << standard.name << " UTC " << utcHour;
            EXPECT_EQ(sig.mjd, dayBefore ? 48421.0f : 48422.0f);
            EXPECT_EQ(v.dayOfMonth, dayBefore ? 14 : 15);
        }
    }
}

TEST(LocalHour, PassingMidnightSubtracts24Once) {
    TimeSetValues v;
    toLocalHour(signal(48422, 166, 4), offsetOf(kEasternDaylight), v);
    EXPECT_EQ(v.localHourText, "00");
    toLocalHour(signal(48422, 166, 3), offsetOf(kEasternDaylight), v);
    EXPECT_EQ(v.localHourText, "23");
    // An hour beyond the day is not folded again; the field test catches it.
    toLocalHour(signal(48422, 166, 50), offsetOf(kEasternDaylight), v);
    EXPECT_EQ(v.localHourText, "46");
}

struct YearCase {
    int dayOfYear;
    float mjd;
    int year;
    bool agree;
};

TEST(FindYear, FindsTheYearAndTestsAgreement) {
    const YearCase cases[] = {
        {166, 48422, 1991, true},   // 15 June 1991
        {167, 48423, 1991, true},   // 16 June 1991
        {365, 48621, 1991, true},   // 31 December 1991
        {366, 48987, 1992, true},   // 31 December 1992
        {60, 48681, 1992, true},    // 29 February 1992
        {1, 46796, 1987, true},     // 1 January 1987
        {200, 48422, 1991, false},  // count runs past 48422 to 48456
        {1, 46000, 1987, false},    // before 1987: first count already above
        {366, 47161, 1987, true},   // agrees, though 1987 has no day 366
        {1, 88069, 2100, true},     // 1 January 2100
        {365, 88068, 2099, true},   // 31 December 2099
    };
    for (const auto& c : cases) {
        const YearSearch found = findYear(static_cast<std::int16_t>(c.dayOfYear), c.mjd);
        EXPECT_EQ(found.year, c.year) << c.dayOfYear << " " << c.mjd;
        EXPECT_EQ(found.agree, c.agree) << c.dayOfYear << " " << c.mjd;
    }
}

TEST(FindYear, WildDatesEndQuicklyWithoutAgreement) {
    const float wild[] = {3e38f, std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(),
                          1e10f};
    for (const float mjd : wild) {
        for (const std::int16_t day : {std::int16_t{1}, std::int16_t{INT16_MAX}, std::int16_t{INT16_MIN}}) {
            const YearSearch found = findYear(day, mjd);
            EXPECT_FALSE(found.agree) << mjd;
            EXPECT_GE(found.year, 1987);
            EXPECT_LE(found.year, 32767);
        }
    }
}

struct DateCase {
    const char* name;
    int standard;
    float mjd;
    int dayOfYear;
    int utcHour;
    bool ok;
    int year;
    int month;
    int dayOfMonth;
    int localDayOfYear;
    float localMjd;
};

void PrintTo(const DateCase& c, std::ostream* os) { *os << c.name; }

class ConvertToLocalDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(ConvertToLocalDateTest, ConvertsOrFails) {
    const DateCase& c = GetParam();
    TimeSignal sig = signal(c.mjd, c.dayOfYear, c.utcHour);
    TimeSetValues v;
    toLocalHour(sig, offsetOf(c.standard), v);
    EXPECT_EQ(convertToLocalDate(sig, offsetOf(c.standard), v), c.ok);
    EXPECT_EQ(v.year, c.year);
    EXPECT_EQ(v.month, c.month);
    EXPECT_EQ(v.dayOfMonth, c.dayOfMonth);
    EXPECT_EQ(sig.dayOfYear, c.localDayOfYear);
    EXPECT_EQ(sig.mjd, c.localMjd);
}

INSTANTIATE_TEST_SUITE_P(
    Dates, ConvertToLocalDateTest,
    ::testing::Values(
        DateCase{"EasternDaylightAfternoon", kEasternDaylight, 48422, 166, 15, true, 1991, 6, 15, 166, 48422},
        DateCase{"EasternDaylightStepsBack", kEasternDaylight, 48423, 167, 2, true, 1991, 6, 15, 166, 48422},
        DateCase{"UniversalNeverStepsBack", kUniversal, 48423, 167, 2, true, 1991, 6, 16, 167, 48423},
        DateCase{"PacificNewYearsEve1991", kPacificStandard, 48622, 1, 3, true, 1991, 12, 31, 365, 48621},
        DateCase{"CentralNewYearsEveLeap1992", kCentralStandard, 48988, 1, 2, true, 1992, 12, 31, 366, 48987},
        DateCase{"LeapDay1992", kUniversal, 48681, 60, 12, true, 1992, 2, 29, 60, 48681},
        DateCase{"March1st1992", kUniversal, 48682, 61, 12, true, 1992, 3, 1, 61, 48682},
        DateCase{"March1st1991", kUniversal, 48316, 60, 12, true, 1991, 3, 1, 60, 48316},
        DateCase{"FirstDayOf1987", kUniversal, 46796, 1, 12, true, 1987, 1, 1, 1, 46796},
        // The step back from 1 January skips the range test, so 1986 comes out.
        DateCase{"StepBackInto1986", kEasternDaylight, 46796, 1, 0, true, 1986, 12, 31, 365, 46795},
        DateCase{"LastDayOf2099", kUniversal, 88068, 365, 12, true, 2099, 12, 31, 365, 88068},
        DateCase{"StepBackFrom2100", kEasternDaylight, 88069, 1, 0, true, 2099, 12, 31, 365, 88068},
        // Failures keep what was computed; the rest stays 0 from the start.
        DateCase{"CountsDisagree", kUniversal, 48422, 200, 12, false, 0, 0, 0, 200, 48422},
        DateCase{"Before1987", kUniversal, 46000, 1, 12, false, 0, 0, 0, 1, 46000},
        DateCase{"Day366In1987", kUniversal, 47161, 366, 12, false, 1987, 0, 0, 366, 47161},
        DateCase{"FirstDayOf2100", kUniversal, 88069, 1, 12, false, 2100, 1, 1, 1, 88069},
        DateCase{"DayZeroWithoutStepBack", kUniversal, 46795, 0, 12, true, 1986, 12, 31, 365, 46795}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConvertToLocalDate, MonthLengthsFollowTheYearFound) {
    TimeSignal sig = signal(48681, 60, 12);
    TimeSetValues v;
    toLocalHour(sig, 0, v);
    ASSERT_TRUE(convertToLocalDate(sig, 0, v));
    EXPECT_EQ(v.monthLengths, (std::array<int, 12>{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}));

    sig = signal(48422, 166, 12);
    v.monthLengths.fill(99);
    ASSERT_TRUE(convertToLocalDate(sig, 0, v));
    EXPECT_EQ(v.monthLengths, (std::array<int, 12>{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}));
}

TEST(ConvertToLocalDate, DisagreeingCountsLeaveEarlierValuesAlone) {
    TimeSignal sig = signal(48422, 200, 12);
    TimeSetValues v;
    v.year = 1999;
    v.month = 7;
    v.dayOfMonth = 4;
    EXPECT_FALSE(convertToLocalDate(sig, 0, v));
    EXPECT_EQ(v.year, 1999);
    EXPECT_EQ(v.month, 7);
    EXPECT_EQ(v.dayOfMonth, 4);
}

TEST(ConvertToLocalDate, NegativeDayOfYearFailsTheRangeTest) {
    TimeSignal sig = signal(46790, -5, 12);  // agrees in 1987, but no such day
    TimeSetValues v;
    toLocalHour(sig, 0, v);
    EXPECT_FALSE(convertToLocalDate(sig, 0, v));
    EXPECT_LE(v.dayOfMonth, 0);
}

// Fields no real line gives (the driver refuses such lines, but the
// conversion stands on its own): wild MJDs, days and hours.
TEST(ConvertToLocalDate, WildFieldsFailWithoutHanging) {
    const TimeSignal signals[] = {signal(99999, 999, 99), signal(0, 0, 0), signal(3e38f, 0, 0),
                                  signal(99999, 999, 0)};
    for (const TimeSignal& wild : signals) {
        TimeSignal sig = wild;
        TimeSetValues v;
        toLocalHour(sig, offsetOf(kEasternDaylight), v);
        EXPECT_FALSE(convertToLocalDate(sig, offsetOf(kEasternDaylight), v)) << wild.mjd << " " << wild.dayOfYear;
    }
}

TEST(DateText, MonthDayYearWithLeadingZeros) {
    TimeSetValues v;
    const struct {
        int month, day, year;
        const char* text;
    } cases[] = {{6, 15, 1991, "06-15-1991"}, {12, 31, 1986, "12-31-1986"}, {1, 1, 2000, "01-01-2000"},
                 {10, 9, 2099, "10-09-2099"}};
    for (const auto& c : cases) {
        v.month = static_cast<std::int16_t>(c.month);
        v.dayOfMonth = static_cast<std::int16_t>(c.day);
        v.year = static_cast<std::int16_t>(c.year);
        EXPECT_EQ(dateText(v), c.text);
    }
}

// The whole chain from the service's line to the local date, for every
// standard, against the standard calendar. Success is expected exactly when
// the UTC day is one the year search can find (1987 on) and the local date
// is not yet in 2100.
TEST(LocalDateAgainstCalendar, ManyInstantsAllStandards) {
    using namespace std::chrono;
    std::vector<sys_seconds> instants;
    const sys_seconds first = sys_days{year{1986} / 12 / 25};
    const sys_seconds last = sys_days{year{2100} / 3 / 2};
    for (sys_seconds t = first; t < last; t += hours{7} + minutes{13} + seconds{17}) instants.push_back(t);
    for (int y = 1986; y <= 2100; ++y) {
        for (const sys_days d : {sys_days{year{y} / 1 / 1}, sys_days{year{y} / 12 / 31},
                                 sys_days{year{y} / 2 / 28}, sys_days{year{y} / 3 / 1}})
            for (int h = 0; h < 24; ++h) instants.push_back(d + hours{h} + minutes{59} + seconds{59});
    }

    for (const sys_seconds t : instants) {
        const std::string line = serviceLineFor(t);
        TimeSignal parsed;
        fillTimeSignal(*parseUsnoTimeCode(line), parsed);
        const year utcYear = year_month_day{floor<days>(t)}.year();

        for (const auto& standard : kTimeStandards) {
            const auto offset = static_cast<std::int16_t>(standard.utcHourOffset());
            const sys_seconds local = t + hours{standard.hoursFromUtc};
            const sys_days localDay = floor<days>(local);
            const year_month_day ymd{localDay};
            const hh_mm_ss<seconds> localTime{local - localDay};

            TimeSignal sig = parsed;
            TimeSetValues v;
            toLocalHour(sig, offset, v);
            ASSERT_EQ(numericValue(v.localHourText), localTime.hours().count()) << line << standard.name;
            const bool ok = convertToLocalDate(sig, offset, v);
            const bool wantOk = utcYear >= year{1987} && ymd.year() <= year{2099};
            ASSERT_EQ(ok, wantOk) << line << standard.name;
            if (!ok) continue;

            ASSERT_EQ(v.year, static_cast<int>(ymd.year())) << line << standard.name;
            ASSERT_EQ(v.month, static_cast<int>(static_cast<unsigned>(ymd.month()))) << line << standard.name;
            ASSERT_EQ(v.dayOfMonth, static_cast<int>(static_cast<unsigned>(ymd.day()))) << line << standard.name;
            ASSERT_EQ(sig.dayOfYear, dayOfYearOf(localDay)) << line << standard.name;
            ASSERT_EQ(sig.mjd, static_cast<float>(mjdOf(localDay))) << line << standard.name;
            char want[16];
            std::snprintf(want, sizeof want, "%02u-%02u-%04d", static_cast<unsigned>(ymd.month()),
                          static_cast<unsigned>(ymd.day()), static_cast<int>(ymd.year()));
            ASSERT_EQ(dateText(v), want) << line << standard.name;
        }
    }
}

}  // namespace
}  // namespace synclok
