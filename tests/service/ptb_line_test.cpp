// The European telephone time code parser: good lines of every kind the
// service sends, and a table of damage, each a good line changed in one
// place, that must be refused.
#include "service/ptb_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "service/service.h"

namespace synclok {
namespace {

struct GoodCase {
    const char* name;
    const char* line;
    // What it says: UTC, local minus UTC, and the fields besides the time.
    int year, month, day, hour, minute, second;
    int offsetMinutes;
    const char* zone;
    char hourMark;
    int changeMonth, changeDay, changeHour;
    int dut1Tenths, leapSecond, leapMonth, delayMs;
    char sequence;
    const char* text;
    char mark;
};

void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

class PtbGoodLine : public ::testing::TestWithParam<GoodCase> {};

TEST_P(PtbGoodLine, ReadsEveryField) {
    const GoodCase& c = GetParam();
    for (const std::string ending : {"", "\r", "\r\n"}) {
        const auto code = parsePtbLine(std::string(c.line) + ending);
        ASSERT_TRUE(code) << c.line;
        EXPECT_EQ(code->year, c.year);
        EXPECT_EQ(code->month, c.month);
        EXPECT_EQ(code->day, c.day);
        EXPECT_EQ(code->hour, c.hour);
        EXPECT_EQ(code->minute, c.minute);
        EXPECT_EQ(code->second, c.second);
        EXPECT_EQ(code->localMinusUtcMinutes, c.offsetMinutes);
        EXPECT_EQ(code->zone, c.zone);
        EXPECT_EQ(code->hourMark, c.hourMark);
        EXPECT_EQ(code->changeMonth, c.changeMonth);
        EXPECT_EQ(code->changeDay, c.changeDay);
        EXPECT_EQ(code->changeHour, c.changeHour);
        EXPECT_EQ(code->dut1Tenths, c.dut1Tenths);
        EXPECT_EQ(code->leapSecond, c.leapSecond);
        EXPECT_EQ(code->leapMonth, c.leapMonth);
        EXPECT_EQ(code->delayMs, c.delayMs);
        EXPECT_EQ(code->sequence, c.sequence);
        EXPECT_EQ(code->text, c.text);
        EXPECT_EQ(code->mark, c.mark);
        EXPECT_EQ(code->measured(), c.mark == '#');
    }
    // A second that cannot be set is read but not offered to a time set.
    EXPECT_EQ(recognisesPtbLine(c.line), c.second != 60);
}

constexpr const char* kBlankText = "              ";

constexpr GoodCase kGoodLines[] = {
    {"Ordinary", "2027-01-12 10:15:30 MEZ  20201203280220270112091561417+0000050               *",
     2027, 1, 12, 9, 15, 30, 60, "MEZ", ':', 3, 28, 2, 0, 0, 0, 50, ' ', kBlankText, '*'},
    {"SummerTime", "2027-07-07 14:00:05 MESZ 32718810310320270707120061593+0000050               *",
     2027, 7, 7, 12, 0, 5, 120, "MESZ", ':', 10, 31, 3, 0, 0, 0, 50, ' ', kBlankText, '*'},
    {"FirstRepeatedHour", "2027-10-31 02A30:00 MESZ 74330410310320271031003061709+0000050               *",
     2027, 10, 31, 0, 30, 0, 120, "MESZ", 'A', 10, 31, 3, 0, 0, 0, 50, ' ', kBlankText, '*'},
    {"SecondRepeatedHour", "2027-10-31 02B30:00 MEZ  74330403260220271031013061709+0000050               *",
     2027, 10, 31, 1, 30, 0, 60, "MEZ", 'B', 3, 26, 2, 0, 0, 0, 50, ' ', kBlankText, '*'},
    {"RepeatedHourWithColon", "2027-10-31 02:30:00 MEZ  74330403260220271031013061709+0000050               *",
     2027, 10, 31, 1, 30, 0, 60, "MEZ", ':', 3, 26, 2, 0, 0, 0, 50, ' ', kBlankText, '*'},
    {"LastStandardSecondOfChangeDay",
     "2027-03-28 01:59:59 MEZ  71208703280220270328005961492+0000050               *",
     2027, 3, 28, 0, 59, 59, 60, "MEZ", ':', 3, 28, 2, 0, 0, 0, 50, ' ', kBlankText, '*'},
    {"FirstSummerSecondOfChangeDay",
     "2027-03-28 03:00:00 MESZ 71208710310320270328010061492+0000050               *",
     2027, 3, 28, 1, 0, 0, 120, "MESZ", ':', 10, 31, 3, 0, 0, 0, 50, ' ', kBlankText, '*'},
    // Local New Year's Day, in the last ISO week of 2016, and the UTC day before.
    {"LeapSecondAnnounced", "2017-01-01 00:59:59 MEZ  75200103260220161231235957753-4+12050               *",
     2016, 12, 31, 23, 59, 59, 60, "MEZ", ':', 3, 26, 2, -4, 1, 12, 50, ' ', kBlankText, '*'},
    {"LeapSecondInserted", "2017-01-01 00:59:60 MEZ  75200103260220161231235957753-4+12050               *",
     2016, 12, 31, 23, 59, 60, 60, "MEZ", ':', 3, 26, 2, -4, 1, 12, 50, ' ', kBlankText, '*'},
    {"LeapSecondLeftOutAnnounced",
     "2027-07-01 01:59:58 MESZ 42618210310320270630235961586+6-06050               *",
     2027, 6, 30, 23, 59, 58, 120, "MESZ", ':', 10, 31, 3, 6, -1, 6, 50, ' ', kBlankText, '*'},
    {"TextPiece", "2027-01-12 10:15:30 MEZ  20201203280220270112091561417+00000503BRAUNSCHWEIG  *",
     2027, 1, 12, 9, 15, 30, 60, "MEZ", ':', 3, 28, 2, 0, 0, 0, 50, '3', "BRAUNSCHWEIG  ", '*'},
    {"TextWithPunctuation", "2027-01-12 10:15:30 MEZ  20201203280220270112091561417+00000509-UTC(PTB)- *  *",
     2027, 1, 12, 9, 15, 30, 60, "MEZ", ':', 3, 28, 2, 0, 0, 0, 50, '9', "-UTC(PTB)- *  ", '*'},
    {"MeasuredDelay", "2027-01-12 10:15:30 MEZ  20201203280220270112091561417+0000037               #",
     2027, 1, 12, 9, 15, 30, 60, "MEZ", ':', 3, 28, 2, 0, 0, 0, 37, ' ', kBlankText, '#'},
    {"BlankLeapField", "2027-01-12 10:15:30 MEZ  20201203280220270112091561417+0   050               *",
     2027, 1, 12, 9, 15, 30, 60, "MEZ", ':', 3, 28, 2, 0, 0, 0, 50, ' ', kBlankText, '*'},
    {"BritishSummerTime", "2027-07-07 13:00:05 BST  32718810310220270707120061593+0000050               *",
     2027, 7, 7, 12, 0, 5, 60, "BST", ':', 10, 31, 2, 0, 0, 0, 50, ' ', kBlankText, '*'},
    {"UnnamedQuarterHourZone", "2027-07-07 17:45:05      32718800000020270707120061593+0000050               *",
     2027, 7, 7, 12, 0, 5, 345, "", ':', 0, 0, 0, 0, 0, 0, 50, ' ', kBlankText, '*'},
    {"OtherNameBehindUtc", "2027-07-07 08:30:05 XYZ  32718800000020270707120061593+0000050               *",
     2027, 7, 7, 12, 0, 5, -210, "XYZ", ':', 0, 0, 0, 0, 0, 0, 50, ' ', kBlankText, '*'},
};

INSTANTIATE_TEST_SUITE_P(Lines, PtbGoodLine, ::testing::ValuesIn(kGoodLines),
                         [](const auto& info) { return std::string(info.param.name); });

// A good line with `replacement` written over it from column `at`.
std::string changed(std::string line, std::size_t at, std::string_view replacement) {
    return line.replace(at, replacement.size(), replacement);
}

constexpr std::string_view kOrdinary = kGoodLines[0].line;
constexpr std::string_view kSummer = kGoodLines[1].line;
constexpr std::string_view kFirstRepeated = kGoodLines[2].line;
constexpr std::string_view kSecondRepeated = kGoodLines[3].line;
constexpr std::string_view kAnnounced = kGoodLines[7].line;
constexpr std::string_view kUnnamed = kGoodLines[15].line;

TEST(PtbDamagedLine, IsRefused) {
    struct Case {
        const char* what;
        std::string line;
    };
    const std::string ordinary(kOrdinary);
    const Case cases[] = {
        {"one character short", ordinary.substr(1)},
        {"one character more", ordinary + " "},
        {"empty", ""},
        {"a digit where a blank belongs", changed(ordinary, 10, "1")},
        {"a letter in the year", changed(ordinary, 2, "O")},
        {"another hour mark", changed(ordinary, 13, "C")},
        {"the minute's colon", changed(ordinary, 16, "A")},
        {"a blank inside the zone name", changed(ordinary, 20, "M ZE ")},
        {"a lower-case zone name", changed(ordinary, 20, "mez")},
        {"a digit in the zone name", changed(ordinary, 20, "MEZ1")},
        {"MEZ with summer time's offset", changed(ordinary, 45, "08")},
        {"MESZ with standard time's offset", changed(std::string(kSummer), 45, "13")},
        {"an A hour in standard time", changed(std::string(kSecondRepeated), 13, "A")},
        {"a B hour in summer time", changed(std::string(kFirstRepeated), 13, "B")},
        {"an offset that is no quarter hour", changed(std::string(kUnnamed), 47, "01")},
        {"an offset beyond 14 hours", changed(std::string(kUnnamed), 45, "02")},
        {"the MJD a day off", changed(ordinary, 49, "61418")},
        {"the UTC date a day off", changed(ordinary, 43, "13")},
        {"another day of the week", changed(ordinary, 25, "3")},
        {"day of the week 0", changed(ordinary, 25, "0")},
        {"another week", changed(ordinary, 26, "03")},
        {"another day of the year", changed(ordinary, 28, "013")},
        {"UTC month 13", changed(ordinary, 41, "13")},
        {"30 February", changed(changed(ordinary, 5, "02"), 8, "30")},
        {"UTC hour 24", changed(ordinary, 45, "24")},
        {"minute 60", changed(ordinary, 14, "60")},
        {"second 60 without a leap second", changed(ordinary, 17, "60")},
        {"second 61", changed(std::string(kAnnounced), 17, "61")},
        {"second 60 for a leap second of another month", changed(changed(std::string(kAnnounced), 17, "60"), 57, "06")},
        {"second 60 for a leap second left out", changed(changed(std::string(kAnnounced), 17, "60"), 56, "-")},
        {"a leap second without its month", changed(ordinary, 56, "+00")},
        {"a leap second in month 13", changed(ordinary, 56, "+13")},
        {"a month without a leap second", changed(ordinary, 56, "012")},
        {"a leap second direction of another kind", changed(ordinary, 56, "*12")},
        {"DUT1 without its sign", changed(ordinary, 54, " 3")},
        {"a letter in the delay", changed(ordinary, 59, "O50")},
        {"a control character in the text", changed(ordinary, 63, "\a")},
        {"a letter as the text's number", changed(ordinary, 62, "A")},
        {"another marker", changed(ordinary, 77, "%")},
        {"no marker", changed(ordinary, 77, " ")},
        {"the next change in month 13", changed(ordinary, 31, "13")},
        {"the next change at hour 24", changed(ordinary, 35, "24")},
        {"the next change on 31 April", changed(ordinary, 31, "0431")},
        {"a line of NIST's", "60324 24-01-15 12:34:56 00 0 +.0 045.0 UTC(NIST) *"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(parsePtbLine(c.line)) << c.what << ": \"" << c.line << "\"";
        EXPECT_FALSE(recognisesPtbLine(c.line)) << c.what;
    }
}

// Lines of the general form whose local time is not PTB's for the instant
// their UTC names: each passes the code's own checks (a number no service
// owns is judged by those alone), and PTB's row refuses each. Setting by
// any of them would be off by the shift of its UTC fields.
TEST(PtbLegalTime, ALineWhoseZoneIsNotTheLaboratorysIsRefusedOnItsRow) {
    struct Case {
        const char* what;
        std::string line;
    };
    const std::string ordinary(kOrdinary);
    const std::string summer(kSummer);
    const std::string lastStandard(kGoodLines[5].line);
    const Case cases[] = {
        // UTC 09:00 named, 15 minutes early: UTC+01:15 passes as a zone of another name.
        {"an unknown zone, its UTC shifted 15 minutes", changed(changed(ordinary, 20, "XYZ  "), 47, "00")},
        {"no zone named, its UTC shifted 15 minutes", changed(changed(ordinary, 20, "     "), 47, "00")},
        {"MESZ in January, the UTC hour moved to match", changed(changed(ordinary, 20, "MESZ "), 45, "08")},
        {"MEZ in July, the UTC hour moved to match", changed(changed(summer, 20, "MEZ  "), 45, "13")},
        {"MESZ a second before the spring change", changed(changed(lastStandard, 11, "02"), 20, "MESZ ")},
        {"CET, the right offset but not PTB's name", changed(ordinary, 20, "CET  ")},
        {"another laboratory's zone and offset", changed(changed(ordinary, 20, "WEZ  "), 45, "10")},
        {"an A hour in summer outside the repeated hour", changed(summer, 13, "A")},
        {"a B hour in winter outside the repeated hour", changed(ordinary, 13, "B")},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(parsePtbLine(c.line)) << c.what << ": the general form should pass \"" << c.line << "\"";
        EXPECT_FALSE(ptbService().parse(c.line + "\r")) << c.what << ": \"" << c.line << "\"";
        EXPECT_FALSE(ptbService().recognisesTimeLine(c.line + "\r")) << c.what;
        EXPECT_FALSE(ptbService().parse(c.line + "\r", &ptbService())) << c.what;
    }
    // A wrong offset under PTB's own names fails the general check already.
    for (const std::string& line : {changed(ordinary, 45, "08"), changed(summer, 45, "13")})
        EXPECT_FALSE(ptbService().parse(line + "\r")) << line;
}

// PTB's own lines, the repeated hours and both sides of each change among
// them, are its legal time; the others of the general form are not.
TEST(PtbLegalTime, EveryLineOfGermanyLegalTimeIsTakenOnTheRow) {
    for (const GoodCase& c : kGoodLines) {
        const bool germany = std::string_view(c.zone) == "MEZ" || std::string_view(c.zone) == "MESZ";
        const std::optional<TimeCode> code = ptbService().parse(std::string(c.line) + "\r");
        EXPECT_EQ(code.has_value(), germany) << c.name;
        if (code) {
            EXPECT_EQ(code->localTimeChecked, true) << c.name;
        }
    }
}

// A number no service owns: the general form alone, and the code and the
// report say the local time was not checked.
TEST(PtbLegalTime, ALineOfANumberNoServiceOwnsIsJudgedByTheGeneralFormAndSaysSo) {
    const std::string mesz = changed(std::string(kOrdinary), 20, "MESZ ");
    const std::string lines[] = {std::string(kOrdinary), changed(mesz, 45, "08"), std::string(kGoodLines[14].line),
                                 std::string(kGoodLines[16].line)};
    for (const std::string& line : lines) {
        const std::optional<TimeCode> code = ptbService().parse(line + "\r", nullptr);
        ASSERT_TRUE(code) << line;
        EXPECT_EQ(code->localTimeChecked, false);
        ASSERT_FALSE(code->reportLines.empty());
        EXPECT_EQ(code->reportLines.back(), "Local time not checked:  the number dialled is no known laboratory's");
        EXPECT_TRUE(ptbService().recognisesTimeLine(line + "\r", nullptr));
    }
    const std::optional<TimeCode> own = ptbService().parse(std::string(kOrdinary) + "\r", &ptbService());
    ASSERT_TRUE(own);
    for (const std::string& l : own->reportLines) EXPECT_EQ(l.find("not checked"), std::string::npos) << l;
    // A number of a row that keeps no legal time cannot check it either.
    const std::optional<TimeCode> other = ptbService().parse(changed(mesz, 45, "08") + "\r", &nistService());
    ASSERT_TRUE(other);
    EXPECT_EQ(other->localTimeChecked, false);
}

// A measured delay already brought the boundary on time; an assumed one
// gives way to the user's entered delay.
TEST(PtbMarkCorrection, OnlyAnEnteredDelayReplacesAnAssumedOne) {
    struct Case {
        char mark;
        int delayMs;
        std::optional<double> entered;
        double correction;
    };
    const Case cases[] = {
        {'#', 37, std::nullopt, 0},   {'#', 37, 0.040, 0},        {'*', 50, std::nullopt, 0},
        {'*', 50, 0.040, -0.010},     {'*', 50, 0.0625, 0.0125},  {'*', 0, 0.040, 0.040},
    };
    for (const Case& c : cases) {
        PtbTimeCode code;
        code.mark = c.mark;
        code.delayMs = c.delayMs;
        EXPECT_NEAR(ptbMarkCorrection(code, c.entered), c.correction, 1e-12) << c.mark << " " << c.delayMs;
    }
}

}  // namespace
}  // namespace synclok
