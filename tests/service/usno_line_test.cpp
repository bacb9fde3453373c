// Which of the Naval Observatory's lines are time lines, and its mark.
#include "service/usno_line.h"

#include <gtest/gtest.h>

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
        {" 8422  66 1530 5 UTC\r", true},          // blanks inside the fields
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

TEST(UsnoLine, TheMarkIsAStarAloneOnItsLine) {
    EXPECT_TRUE(isUsnoMark("*\r"));
    for (const char* line : {"*", "**\r", " *\r", "\r", "NO CARRIER\r", "48422 166 153046 UTC\r"})
        EXPECT_FALSE(isUsnoMark(line)) << line;
}

}  // namespace
}  // namespace synclok
