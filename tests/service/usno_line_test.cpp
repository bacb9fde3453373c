// Which of the Naval Observatory's lines are time lines, what its driver
// reads from their columns, and its mark.
#include "service/usno_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace synclok {
namespace {

TEST(UsnoLine, OnlyAWholeLineWithEachColumnInItsPlaceIsATimeLine) {
    struct Case {
        std::string line;
        bool recognised;
    };
    const Case cases[] = {
        {"48422 166 153045 UTC\r", true},
        {"48422 166 153045 UTC   \r", true},        // blanks after the line
        {"48422 166 153045 UTC\r\n", true},
        {" 8422  66 1530 5 UTC\r", false},         // blanks where digits belong
        {"48422 166 153045 UTC", false},           // no carriage return: cut off
        {"8422 166 153045 UTC\r", false},          // a digit lost
        {"48422 166 153045 UT \r", false},         // no UTC
        {"48422 166 153045 UTC X\r", false},       // more than blanks after it
        {"UTC is the time of the service, sent below\r", false},
        {"", false},
        // A digit inserted by line noise moves every field after it: the
        // hour read would be 11 instead of 15.
        {"61405 365 1151204 UTC\r", false},
        {"484221 166 153045 UTC\r", false},
        {"48422 1666 153045 UTC\r", false},
        {"48422 166 1530455 UTC\r", false},
        {"48422  166 153045 UTC\r", false},        // a blank inserted
        {"48422 166 153045  UTC\r", false},
        {"48422-166 153045 UTC\r", false},         // a separator damaged
        {"48422 166 15:045 UTC\r", false},
        {"48422 166 153045XUTC\r", false},
        {"48422 166 153045 utc\r", false},
        {"48422 166 153045 UTC\r12", false},       // more after the carriage return
    };
    for (const Case& c : cases) EXPECT_EQ(recognisesUsnoLine(c.line), c.recognised) << c.line;
}

// The columns as numbers, leading zeros and all, and the widest fields read
// whole without being judged (the time set decides whether they name a
// real instant).
TEST(UsnoLine, TheDriverReadsTheFixedColumns) {
    struct Case {
        std::string line;
        int mjd, dayOfYear, hour, minute, second;
    };
    const Case cases[] = {
        {"48422 166 153045 UTC\r", 48422, 166, 15, 30, 45},
        {"04422 066 050703 UTC\r", 4422, 66, 5, 7, 3},
        {"48422 166 150705 UTC\r", 48422, 166, 15, 7, 5},
        {"00000 000 000000 UTC\r", 0, 0, 0, 0, 0},
        {"99999 999 999999 UTC\r", 99999, 999, 99, 99, 99},
        {"48422 166 153045 UTC  \r\n", 48422, 166, 15, 30, 45},
    };
    for (const Case& c : cases) {
        const std::optional<TimeCode> code = parseUsnoTimeCode(c.line);
        ASSERT_TRUE(code) << c.line;
        EXPECT_EQ(code->mjd, c.mjd) << c.line;
        EXPECT_EQ(code->dayOfYear, c.dayOfYear) << c.line;
        EXPECT_EQ(code->hour, c.hour) << c.line;
        EXPECT_EQ(code->minute, c.minute) << c.line;
        EXPECT_EQ(code->second, c.second) << c.line;
        EXPECT_EQ(code->markPlace, MarkPlace::NextLine) << c.line;
    }
}

// A short, cut-off or wild line is no time line: nothing is read from it,
// where a reader of bare columns would take the fields it does have.
TEST(UsnoLine, TheDriverReadsNothingFromALineThatIsNotWhole) {
    const std::string lines[] = {
        "", "484", "48422", "48422 16", "48422 166 1", "48422 166 1530", "48422 166 15304",
        "48422 166 153045 UTC",  // no carriage return
        "-9999 999 99", "99999 999 99", "00000 000 00", "     ", "3e38 1", "9999999999", std::string(300, '\xff'),
        "-9999 999 999999 UTC\r",
    };
    for (const std::string& line : lines) EXPECT_FALSE(parseUsnoTimeCode(line)) << line;
}

TEST(UsnoLine, TheMarkIsAStarAloneOnItsLine) {
    EXPECT_TRUE(isUsnoMark("*\r"));
    for (const char* line : {"*", "**\r", " *\r", "\r", "NO CARRIER\r", "48422 166 153046 UTC\r"})
        EXPECT_FALSE(isUsnoMark(line)) << line;
}

}  // namespace
}  // namespace synclok
