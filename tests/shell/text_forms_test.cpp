// The text forms the program writes numbers, dates and times in, and the
// characters it accepts.
#include "shell/text_forms.h"

#include <gtest/gtest.h>

#include <string>

namespace synclok {
namespace {

TEST(AcceptedCharacters, NinetySevenWithTheSixControlsLast) {
    EXPECT_EQ(kAcceptedCharacters.size(), 97u);
    EXPECT_EQ(kAcceptedCharacters.substr(91), std::string_view(" \r\n\x07\x1c\x1d", 6));
    EXPECT_EQ(kAcceptedCharacters.find('"'), std::string_view::npos);
    EXPECT_EQ(kAcceptedCharacters.find('`'), std::string_view::npos);
    EXPECT_EQ(kAcceptedCharacters.find('|'), std::string_view::npos);
    EXPECT_EQ(kAcceptedCharacters.find('~'), std::string_view::npos);
}

TEST(TwoDigits, PadsSingleDigits) {
    EXPECT_EQ(twoDigits(0), "00");
    EXPECT_EQ(twoDigits(7), "07");
    EXPECT_EQ(twoDigits(24), "24");
    EXPECT_EQ(twoDigits(123), "123");
    EXPECT_EQ(twoDigits(-5), "-5");  // keeps its sign, so the field test sees it
}

TEST(NumericText, BlankOrSignThenDigitsThenBlank) {
    EXPECT_EQ(numericText(39), " 39 ");
    EXPECT_EQ(numericText(4000), " 4000 ");
    EXPECT_EQ(numericText(0), " 0 ");
    EXPECT_EQ(numericText(-1), "-1 ");
    const float mjd = 48422;
    EXPECT_EQ(numericText(static_cast<long long>(mjd)), " 48422 ");
}

TEST(DateText, MonthDayAndAFourDigitYear) {
    EXPECT_EQ(dateText(6, 15, 1991), "06-15-1991");
    EXPECT_EQ(dateText(12, 31, 2099), "12-31-2099");
    EXPECT_EQ(dateText(1, 2, 33), "01-02-0033");
}

TEST(TimeOfDayText, WholeSecondsCutDownWithinTheDay) {
    EXPECT_EQ(timeOfDayText(0), "00:00:00");
    EXPECT_EQ(timeOfDayText(3661.99), "01:01:01");
    EXPECT_EQ(timeOfDayText(86399.5), "23:59:59");
    EXPECT_EQ(timeOfDayText(86400), "00:00:00");
}

}  // namespace
}  // namespace synclok
