// What a finished run leaves on standard output and standard error.
#include "flow/run_output.h"

#include <gtest/gtest.h>

namespace synclok {
namespace {

TEST(RunOutput, ResultOfAnUnattendedSetOnlyAndFailuresOnStandardError) {
    const std::string set = "clock set to 11:30:45 06-15-1991 Eastern Daylight Time, correction +2.3167 s";
    const std::string notSet = "clock not set: time or date formulation failed";
    struct Case {
        const char* what;
        bool automatic;
        bool clockSet;
        std::string resultLine;
        std::string exitMessage;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"automatic, set", true, true, set, "", set + "\n", ""},
        {"automatic, not set", true, false, notSet, "", "", notSet + "\n"},
        {"automatic, no time set reached", true, false, "", "", "", ""},
        {"interactive, set", false, true, set, "", "", ""},
        {"interactive, not set", false, false, notSet, "", "", ""},
        {"ending message", false, false, "", "synclok: error 57", "", "synclok: error 57\n"},
        {"ending message and result", true, false, notSet, "synclok: error 57", "",
         "synclok: error 57\n" + notSet + "\n"},
    };
    for (const auto& c : cases) {
        RunEnding ending;
        ending.resultLine = c.resultLine;
        ending.exitMessage = c.exitMessage;
        const RunOutput output = runOutput(ending, c.automatic, c.clockSet);
        EXPECT_EQ(output.out, c.out) << c.what;
        EXPECT_EQ(output.err, c.err) << c.what;
    }
}

}  // namespace
}  // namespace synclok
