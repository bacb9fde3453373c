// Number reading on the time line.
#include "timeset/numeric.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

namespace synclok {
namespace {

struct ValueCase {
    std::string field;
    double expected;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.field) << " reads " << c.expected;
}

class NumericValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(NumericValueTest, ReadsLikeBasicVal) {
    EXPECT_DOUBLE_EQ(numericValue(GetParam().field), GetParam().expected)
        << "field \"" << GetParam().field << "\"";
}

INSTANTIATE_TEST_SUITE_P(Fields, NumericValueTest,
                         ::testing::Values(ValueCase{"48422", 48422}, ValueCase{" 7", 7},
                                           ValueCase{"7 ", 7}, ValueCase{"1 5", 15},
                                           ValueCase{"", 0}, ValueCase{"ab", 0},
                                           ValueCase{"12a3", 12}, ValueCase{"-5", -5},
                                           ValueCase{"+5", 5}, ValueCase{"- 5", -5},
                                           ValueCase{"3.5", 3.5}, ValueCase{".5", 0.5},
                                           ValueCase{"5.", 5}, ValueCase{"1.2.3", 1.2},
                                           ValueCase{"0.05", 0.05}, ValueCase{"007", 7},
                                           ValueCase{"5-3", 5}, ValueCase{"--5", 0},
                                           ValueCase{"-", 0}, ValueCase{".", 0},
                                           ValueCase{"   ", 0}, ValueCase{"15\r", 15},
                                           ValueCase{"UTC", 0}, ValueCase{"2 UTC", 2}));

TEST(NumericValue, LongFieldsStayBoundedAndSane) {
    EXPECT_DOUBLE_EQ(numericValue(std::string(100000, '0') + "42"), 42);
    EXPECT_DOUBLE_EQ(numericValue("1" + std::string(20, '0')), 1e20);
    EXPECT_EQ(numericValue("1" + std::string(400, '0')), std::numeric_limits<double>::infinity());
    EXPECT_EQ(numericValue("-9" + std::string(400, '9')), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(numericValue("0." + std::string(400, '0') + "1"), 0.0);
    EXPECT_DOUBLE_EQ(numericValue(std::string(1'000'000, ' ') + "9"), 9);
}

TEST(NumericValue, ArbitraryBytesNeverCrash) {
    std::string bytes;
    for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
    for (std::size_t start = 0; start < bytes.size(); ++start) {
        const double value = numericValue(std::string_view(bytes).substr(start));
        EXPECT_FALSE(std::isnan(value));
    }
    EXPECT_EQ(numericValue(std::string("\0" "5", 2)), 0);
}

struct RoundCase {
    double value;
    int expected;
};

TEST(RoundHalfEven, HalvesGoToEvenNeighbour) {
    const RoundCase cases[] = {
        {2.5, 2},   {3.5, 4},   {-0.5, 0},  {0.5, 0},   {1.5, 2},   {-1.5, -2}, {-2.5, -2},
        {2.49, 2},  {2.51, 3},  {-2.51, -3}, {7, 7},    {166, 166}, {0, 0},     {-0.49, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(roundHalfEven(c.value), c.expected) << c.value;
}

TEST(RoundHalfEven, SaturatesOutsideIntRange) {
    EXPECT_EQ(roundHalfEven(1e300), INT_MAX);
    EXPECT_EQ(roundHalfEven(-1e300), INT_MIN);
    EXPECT_EQ(roundHalfEven(std::numeric_limits<double>::infinity()), INT_MAX);
    EXPECT_EQ(roundHalfEven(-std::numeric_limits<double>::infinity()), INT_MIN);
    EXPECT_EQ(roundHalfEven(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(roundHalfEven(INT_MAX - 0.5), INT_MAX - 1);  // INT_MAX - 1 is even
}

TEST(SaturateInt16, ClampsToSixteenBits) {
    EXPECT_EQ(saturateInt16(40000), INT16_MAX);
    EXPECT_EQ(saturateInt16(-40000), INT16_MIN);
    EXPECT_EQ(saturateInt16(-7), -7);
}

}  // namespace
}  // namespace synclok
