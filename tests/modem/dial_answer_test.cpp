// The modem's final answers to a dial, as lines and as the flushed bytes of
// the carrier wait.
#include "modem/dial_answer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace synclok {
namespace {

TEST(DialAnswerCause, NamesEachFinalResultCodeInWordsAndDigits) {
    const struct {
        const char* line;
        const char* cause;  // null: not an answer that ends a dial
    } cases[] = {
        {"BUSY", "line busy"},
        {"\r\nBUSY\r\n", "line busy"},
        {"7\r", "line busy"},
        {"NO ANSWER", "no answer"},
        {"8", "no answer"},
        {"NO DIALTONE", "no dial tone"},
        {"NO DIAL TONE", "no dial tone"},
        {"6", "no dial tone"},
        {"DELAYED", "dialing delayed by the modem"},
        {"DELAYED 30", "dialing delayed by the modem"},
        {"BLACKLISTED", "number blacklisted by the modem"},
        {"ERROR", "modem error"},
        {"4", "modem error"},
        {"NO CARRIER", "no carrier"},
        {"3", "no carrier"},
        // What a dial's other lines say.
        {"OK", nullptr},
        {"0", nullptr},
        {"CONNECT 1200", nullptr},
        {"5", nullptr},
        {"ATDT12027621594", nullptr},
        {"RINGING", nullptr},
        {"BUSYNESS", nullptr},
        {"13", nullptr},
        {"", nullptr},
        {"\r\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<std::string_view> cause = dialAnswerCause(c.line, "NO CARRIER");
        if (c.cause)
            EXPECT_EQ(cause, std::string_view(c.cause));
        else
            EXPECT_FALSE(cause) << *cause;
    }
}

// The settings' own no-carrier text is the one watched for.
TEST(DialAnswerCause, TheNoCarrierTextIsTheSettings) {
    EXPECT_EQ(dialAnswerCause("CARRIER LOST", "CARRIER LOST"), std::string_view("no carrier"));
    EXPECT_FALSE(dialAnswerCause("NO CARRIER", "CARRIER LOST"));
    EXPECT_EQ(dialAnswerCause("3", "CARRIER LOST"), std::string_view("no carrier"));
}

// A line split across the flushes is read whole once its end arrives; an
// unfinished line is no answer yet.
TEST(DialAnswers, FindsALineSplitAcrossFlushes) {
    DialAnswers answers("NO CARRIER");
    EXPECT_FALSE(answers.scan("ATDT12027621594\r"));
    EXPECT_FALSE(answers.scan("\r\nBU"));
    EXPECT_FALSE(answers.scan("SY"));
    EXPECT_EQ(answers.scan("\r\n"), std::string_view("line busy"));

    DialAnswers digits("NO CARRIER");
    EXPECT_EQ(digits.scan("ATDT1\r8\r"), std::string_view("no answer"));
    // The first answer of a flush is the one named.
    DialAnswers two("NO CARRIER");
    EXPECT_EQ(two.scan("\r\nNO DIALTONE\r\n\r\nNO CARRIER\r\n"), std::string_view("no dial tone"));
}

}  // namespace
}  // namespace synclok
