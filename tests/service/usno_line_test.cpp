// Which of the Naval Observatory's lines are time lines, and its mark.
#include "service/usno_line.h"

#include <gtest/gtest.h>

#include <string>

namespace synclok {
namespace {

TEST(UsnoLine, RecognisedWhenLongEnoughNamingUtcAndUndamaged) {
    struct Case {
        std::string line;
        bool candidate;
        bool recognised;
    };
    const Case cases[] = {
        {"48422 166 153045 UTC\r", true, true},
        {"48422 166 153045 UTC", true, true},          // 20 without its CR
        {"8422 166 153045 UTC\r", true, true},         // 20 with it
        {"8422 166 153045 UTC", false, false},         // 19
        {"48422 166 153045 UT \r", false, false},      // no UTC
        {"48422 166 153045 UTC X\r", true, false},     // a letter other than U, T, C
        {"48422 166 153045 UTC\r\n", true, true},
        {"UTC is the time of the service, sent below\r", true, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isUsnoCandidate(c.line), c.candidate) << c.line;
        EXPECT_EQ(recognisesUsnoLine(c.line), c.recognised) << c.line;
    }
}

TEST(UsnoLine, TheMarkIsAStarAloneOnItsLine) {
    EXPECT_TRUE(isUsnoMark("*\r"));
    for (const char* line : {"*", "**\r", " *\r", "\r", "NO CARRIER\r", "48422 166 153046 UTC\r"})
        EXPECT_FALSE(isUsnoMark(line)) << line;
}

}  // namespace
}  // namespace synclok
