// Taking NIST time code lines apart: what a good line says, and that a
// damaged one is not used.
#include "service/nist_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace synclok {
namespace {

constexpr std::string_view kOrdinary = "60326 24-01-17 20:15:26 00 0 +.0 045.0 UTC(NIST) *\r";

struct GoodLine {
    const char* name;
    std::string line;
    NistTimeCode expect;
};
void PrintTo(const GoodLine& c, std::ostream* os) { *os << c.name; }

class NistGoodLine : public ::testing::TestWithParam<GoodLine> {};

TEST_P(NistGoodLine, SaysWhatItsFieldsSay) {
    const GoodLine& c = GetParam();
    const auto code = parseNistLine(c.line);
    ASSERT_TRUE(code) << c.line;
    const NistTimeCode& e = c.expect;
    EXPECT_EQ(code->mjd, e.mjd);
    EXPECT_EQ(code->year, e.year);
    EXPECT_EQ(code->month, e.month);
    EXPECT_EQ(code->day, e.day);
    EXPECT_EQ(code->hour, e.hour);
    EXPECT_EQ(code->minute, e.minute);
    EXPECT_EQ(code->second, e.second);
    EXPECT_EQ(code->dstCode, e.dstCode);
    EXPECT_EQ(code->leapWarning, e.leapWarning);
    EXPECT_EQ(code->leapSecond(), e.leapSecond());
    EXPECT_EQ(code->dut1Tenths, e.dut1Tenths);
    EXPECT_DOUBLE_EQ(code->advanceMs, e.advanceMs);
    EXPECT_EQ(code->mark, e.mark);
    EXPECT_EQ(code->calibrated(), e.mark == '#');
}

// Fields in NistTimeCode order: mjd, year, month, day, hour, minute, second,
// dstCode, leapWarning, dut1Tenths, advanceMs, mark.
INSTANTIATE_TEST_SUITE_P(
    Lines, NistGoodLine,
    ::testing::Values(
        GoodLine{"ordinary", std::string(kOrdinary), {60326, 2024, 1, 17, 20, 15, 26, 0, 0, 0, 45.0, '*'}},
        GoodLine{"without its carriage return",
                 "60326 24-01-17 20:15:26 00 0 +.0 045.0 UTC(NIST) *",
                 {60326, 2024, 1, 17, 20, 15, 26, 0, 0, 0, 45.0, '*'}},
        GoodLine{"with a line feed after its carriage return",
                 "60326 24-01-17 20:15:26 00 0 +.0 045.0 UTC(NIST) *\r\n",
                 {60326, 2024, 1, 17, 20, 15, 26, 0, 0, 0, 45.0, '*'}},
        GoodLine{"day daylight time begins",
                 "60379 24-03-10 06:59:59 51 0 +.2 045.0 UTC(NIST) *\r",
                 {60379, 2024, 3, 10, 6, 59, 59, 51, 0, 2, 45.0, '*'}},
        GoodLine{"day daylight time ends",
                 "60617 24-11-03 05:59:59 01 0 +.2 045.0 UTC(NIST) *\r",
                 {60617, 2024, 11, 3, 5, 59, 59, 1, 0, 2, 45.0, '*'}},
        GoodLine{"daylight time", "60125 23-06-30 12:00:00 50 0 +.0 045.0 UTC(NIST) *\r",
                 {60125, 2023, 6, 30, 12, 0, 0, 50, 0, 0, 45.0, '*'}},
        GoodLine{"added leap second announced",
                 "57753 16-12-31 23:59:59 00 1 +.4 045.0 UTC(NIST) *\r",
                 {57753, 2016, 12, 31, 23, 59, 59, 0, 1, 4, 45.0, '*'}},
        GoodLine{"the added leap second itself",
                 "57753 16-12-31 23:59:60 00 1 +.4 045.0 UTC(NIST) *\r",
                 {57753, 2016, 12, 31, 23, 59, 60, 0, 1, 4, 45.0, '*'}},
        // The service resets its flag starting with 23:59:60: the line
        // is read, and the call judges whether it was announced.
        GoodLine{"the added leap second with its flag reset",
                 "57753 16-12-31 23:59:60 00 0 +.4 045.0 UTC(NIST) *\r",
                 {57753, 2016, 12, 31, 23, 59, 60, 0, 0, 4, 45.0, '*'}},
        GoodLine{"taken-away leap second announced",
                 "60125 23-06-30 12:00:00 50 2 -.3 045.0 UTC(NIST) *\r",
                 {60125, 2023, 6, 30, 12, 0, 0, 50, 2, -3, 45.0, '*'}},
        GoodLine{"negative DUT1", "60326 24-01-17 20:15:26 00 0 -.7 045.0 UTC(NIST) *\r",
                 {60326, 2024, 1, 17, 20, 15, 26, 0, 0, -7, 45.0, '*'}},
        GoodLine{"year 2000, not 1900", "51544 00-01-01 00:00:00 00 0 +.3 045.0 UTC(NIST) *\r",
                 {51544, 2000, 1, 1, 0, 0, 0, 0, 0, 3, 45.0, '*'}},
        GoodLine{"29 February 2000", "51603 00-02-29 12:34:56 00 0 +.3 045.0 UTC(NIST) *\r",
                 {51603, 2000, 2, 29, 12, 34, 56, 0, 0, 3, 45.0, '*'}},
        GoodLine{"year 2099, not 1999", "88068 99-12-31 23:59:59 00 0 +.0 045.0 UTC(NIST) *\r",
                 {88068, 2099, 12, 31, 23, 59, 59, 0, 0, 0, 45.0, '*'}},
        GoodLine{"calibrated mark", "60326 24-01-17 20:15:26 00 0 +.0 020.3 UTC(NIST) #\r",
                 {60326, 2024, 1, 17, 20, 15, 26, 0, 0, 0, 20.3, '#'}},
        GoodLine{"no advance", "60326 24-01-17 20:15:26 00 0 +.0 000.0 UTC(NIST) *\r",
                 {60326, 2024, 1, 17, 20, 15, 26, 0, 0, 0, 0.0, '*'}},
        GoodLine{"the longest advance", "60326 24-01-17 20:15:26 00 0 +.0 500.0 UTC(NIST) *\r",
                 {60326, 2024, 1, 17, 20, 15, 26, 0, 0, 0, 500.0, '*'}}));

struct DamagedLine {
    const char* name;
    std::string line;
};
void PrintTo(const DamagedLine& c, std::ostream* os) { *os << c.name; }

class NistDamagedLine : public ::testing::TestWithParam<DamagedLine> {};

TEST_P(NistDamagedLine, IsNotUsed) {
    EXPECT_FALSE(parseNistLine(GetParam().line)) << GetParam().line;
    EXPECT_FALSE(recognisesNistLine(GetParam().line));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, NistDamagedLine,
    ::testing::Values(
        DamagedLine{"empty", ""}, DamagedLine{"greeting", "National Institute of Standards and Technology\r"},
        DamagedLine{"the Naval Observatory's line", "48422 166 153045 UTC\r"},
        DamagedLine{"letter in the MJD", "6O326 24-01-17 20:15:26 00 0 +.0 045.0 UTC(NIST) *\r"},
        DamagedLine{"byte lost", "60326 24-01-17 20:1526 00 0 +.0 045.0 UTC(NIST) *\r"},
        DamagedLine{"byte doubled", "60326 24-01-17 20:15:266 00 0 +.0 045.0 UTC(NIST) *\r"},
        DamagedLine{"noise before it", "x60326 24-01-17 20:15:26 00 0 +.0 045.0 UTC(NIST) *\r"},
        DamagedLine{"noise after the OTM", "60326 24-01-17 20:15:26 00 0 +.0 045.0 UTC(NIST) *x\r"},
        DamagedLine{"byte with its high bit set", "60326 24-01-17 20:15:\xb2\x36 00 0 +.0 045.0 UTC(NIST) *\r"},
        DamagedLine{"no OTM", "60326 24-01-17 20:15:26 00 0 +.0 045.0 UTC(NIST)\r"},
        DamagedLine{"another OTM", "60326 24-01-17 20:15:26 00 0 +.0 045.0 UTC(NIST) +\r"},
        DamagedLine{"UTC(NIST) damaged", "60326 24-01-17 20:15:26 00 0 +.0 045.0 UTC(NLST) *\r"},
        DamagedLine{"DUT1 without its sign", "60326 24-01-17 20:15:26 00 0 0.3 045.0 UTC(NIST) *\r"},
        DamagedLine{"msADV without its point", "60326 24-01-17 20:15:26 00 0 +.0 04500 UTC(NIST) *\r"},
        // No line is half a second long one way: such an advance is noise.
        DamagedLine{"msADV over 500 ms", "60326 24-01-17 20:15:26 00 0 +.0 500.1 UTC(NIST) *\r"},
        DamagedLine{"msADV 999.9 ms", "60326 24-01-17 20:15:26 00 0 +.0 999.9 UTC(NIST) *\r"},
        DamagedLine{"measured msADV over 500 ms", "60326 24-01-17 20:15:26 00 0 +.0 845.0 UTC(NIST) #\r"},
        DamagedLine{"unknown leap code", "60326 24-01-17 20:15:26 00 3 +.0 045.0 UTC(NIST) *\r"},
        DamagedLine{"year not the MJD's", "60326 23-01-17 20:15:26 00 0 +.0 045.0 UTC(NIST) *\r"},
        DamagedLine{"month not the MJD's", "60326 24-02-17 20:15:26 00 0 +.0 045.0 UTC(NIST) *\r"},
        DamagedLine{"day not the MJD's", "60326 24-01-18 20:15:26 00 0 +.0 045.0 UTC(NIST) *\r"},
        DamagedLine{"hour 24", "60326 24-01-17 24:00:00 00 0 +.0 045.0 UTC(NIST) *\r"},
        DamagedLine{"minute 60", "60326 24-01-17 20:60:00 00 0 +.0 045.0 UTC(NIST) *\r"},
        DamagedLine{"second 61", "57753 16-12-31 23:59:61 00 1 +.4 045.0 UTC(NIST) *\r"},
        DamagedLine{"second 60 with a second taken away announced",
                    "57753 16-12-31 23:59:60 00 2 +.4 045.0 UTC(NIST) *\r"},
        DamagedLine{"second 60 before the month's last day",
                    "57752 16-12-30 23:59:60 00 1 +.4 045.0 UTC(NIST) *\r"},
        DamagedLine{"second 60 before the day's last minute",
                    "57753 16-12-31 12:00:60 00 1 +.4 045.0 UTC(NIST) *\r"}));

TEST(NistLine, TheLeapSecondItselfIsReadButNotUsed) {
    // No clock here can be set to second 60: the next line, the new minute,
    // serves the set instead.
    const std::string leap = "57753 16-12-31 23:59:60 00 1 +.4 045.0 UTC(NIST) *\r";
    ASSERT_TRUE(parseNistLine(leap));
    EXPECT_TRUE(parseNistLine(leap)->namesLeapSecond());
    EXPECT_FALSE(recognisesNistLine(leap));
    EXPECT_TRUE(recognisesNistLine(kOrdinary));
}

TEST(NistMarkCorrection, AnUncalibratedMarkTakesTheAssumedDelayLessItsAdvance) {
    struct Case {
        char mark;
        double advanceMs;
        std::optional<double> lineDelay;
        double added;
    };
    const Case cases[] = {
        {'#', 20.3, std::nullopt, 0},   // already on time
        {'#', 20.3, 0.040, 0},          // an entered delay is not counted twice
        {'*', 45.0, std::nullopt, 0},   // the default delay assumed, and advanced by
        {'*', 200.0, std::nullopt, -0.155},  // 200 ms early on the assumed 45 ms line
        {'*', 0.0, std::nullopt, 0.045},     // not advanced at all
        {'*', 500.0, 0.040, -0.460},
        {'*', 45.0, 0.040, -0.005},     // 45 ms early on a 40 ms line
        {'*', 45.0, 0.080, 0.035},      // 45 ms early on an 80 ms line
    };
    for (const Case& c : cases) {
        NistTimeCode code;
        code.mark = c.mark;
        code.advanceMs = c.advanceMs;
        EXPECT_NEAR(nistMarkCorrection(code, c.lineDelay), c.added, 1e-12)
            << c.mark << " " << c.advanceMs << " " << c.lineDelay.value_or(-1);
    }
}

}  // namespace
}  // namespace synclok
