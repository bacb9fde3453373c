// The simulated services, heard through the simulated modem: the time
// number's lines and their exact moments, its knobs, and the information
// number's dialogue.
#include "sim/sim_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "support/sim_rig.h"

namespace synclok {
namespace {

using testing::k153044;
using testing::kChar;
using testing::kSecond;
using testing::SimRig;

constexpr const char* kTimeNumber = "7621594";
constexpr const char* kInfoNumber = "6530018";
constexpr const char* kConnect = "\r\nCONNECT 1200\r\n";
const std::string kGreeting = "\r\n" + TimeServiceKnobs{}.greeting.front() + "\r\n";

// "48422 166 1530ss UTC" for a second of 1991-06-15 15:30, counted from
// 15:30:44; written out by hand so it does not share the service's code.
std::string line1530(std::int64_t utcSecond) {
    const std::int64_t sec = 44 + (utcSecond - k153044);
    char text[32];
    std::snprintf(text, sizeof text, "48422 166 1530%02d UTC", static_cast<int>(sec));
    return text;
}

struct TimeLine {
    std::int64_t markAt;  // when the '*' start bit left
    std::string text;     // the time line after it, without CR LF
    long starIndex;
};

class TimeServiceTest : public ::testing::Test {
protected:
    void SetUp() override { rig.open(); }

    // Dials, then listens up to 15:30:48.
    void call() {
        connectAt = rig.connectTo(kTimeNumber);
        rig.runUntil((k153044 + 4) * kSecond + kSecond / 2);
    }

    // Every on-time line received, with the time line that follows it.
    std::vector<TimeLine> lines() const {
        std::vector<TimeLine> out;
        const std::string all = rig.text();
        for (std::size_t i = all.find("*\r\n"); i != std::string::npos; i = all.find("*\r\n", i + 1)) {
            const std::size_t end = all.find("\r\n", i + 3);
            if (end == std::string::npos) break;
            out.push_back({rig.got[i].at - kChar, all.substr(i + 3, end - i - 3), static_cast<long>(i)});
        }
        return out;
    }

    SimRig rig;
    std::int64_t connectAt = 0;
};

TEST_F(TimeServiceTest, GreetsThreeSecondsAfterConnect) {
    call();
    const std::size_t greeting = rig.text().find(kConnect) + std::string(kConnect).size();
    EXPECT_EQ(rig.text(greeting).substr(0, kGreeting.size()), kGreeting);
    EXPECT_EQ(rig.got[greeting].at, connectAt + 3 * kSecond + kChar);
}

// Connect at 15:30:38.25, service at 41.25, greeting done by 41.5: the
// first on-time line leaves at 15:30:42.
TEST_F(TimeServiceTest, OnTimeLineLeavesAtEachSecondAndTheTimeLineNamesTheNext) {
    call();
    const auto got = lines();
    ASSERT_EQ(got.size(), 7u);
    for (std::size_t n = 0; n < got.size(); ++n) {
        const std::int64_t second = k153044 - 2 + static_cast<std::int64_t>(n);
        const long i = got[n].starIndex;
        SCOPED_TRACE(n);
        EXPECT_EQ(got[n].markAt, second * kSecond);
        EXPECT_EQ(rig.got[i + 1].at, second * kSecond + 2 * kChar);  // CR
        EXPECT_EQ(rig.got[i + 2].at, second * kSecond + 3 * kChar);  // LF
        EXPECT_EQ(got[n].text, line1530(second + 1));
        EXPECT_EQ(rig.got[i + 3 + 20].byte, '\r');
        EXPECT_EQ(rig.got[i + 3 + 20].at, second * kSecond + 24 * kChar);
        EXPECT_EQ(rig.got[i + 3 + 21].at, second * kSecond + 25 * kChar);
    }
    EXPECT_EQ(got[2].markAt, k153044 * kSecond);
    EXPECT_EQ(got[2].text, "48422 166 153045 UTC");
}

struct TimingCase {
    const char* name;
    std::function<void(TimeServiceKnobs&)> set;
    std::int64_t markInSecond;  // where in the world second the '*' leaves
    int namesAhead;             // seconds from that world second to the time named
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class TimeServiceTiming : public TimeServiceTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(TimeServiceTiming, MarkAndNamedSecond) {
    GetParam().set(rig.modem.faults.time);
    call();
    const auto got = lines();
    ASSERT_GE(got.size(), 5u);
    for (const auto& line : got) {
        const std::int64_t worldSecond = line.markAt / kSecond;
        EXPECT_EQ(line.markAt - worldSecond * kSecond, GetParam().markInSecond);
        EXPECT_EQ(line.text, line1530(worldSecond + GetParam().namesAhead));
    }
}

const TimingCase kTimingCases[] = {
    {"Exact", [](TimeServiceKnobs&) {}, 0, 1},
    {"RealServiceLag", [](TimeServiceKnobs& k) { k.onTimeOffsetMicros = 1700; }, 1700, 1},
    {"ServiceClockAhead", [](TimeServiceKnobs& k) { k.trueTimeOffsetMicros = 2 * kSecond; }, 0, 3},
    {"ServiceClockBehindByHalf", [](TimeServiceKnobs& k) { k.trueTimeOffsetMicros = -kSecond / 2; }, kSecond / 2, 1},
};

INSTANTIATE_TEST_SUITE_P(Knobs, TimeServiceTiming, ::testing::ValuesIn(kTimingCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ContentCase {
    const char* name;
    std::function<void(TimeServiceKnobs&)> set;
    std::vector<std::string> first;  // the first time lines
};

void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.name; }

class TimeServiceContent : public TimeServiceTest, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(TimeServiceContent, FirstLines) {
    GetParam().set(rig.modem.faults.time);
    call();
    const auto got = lines();
    ASSERT_GE(got.size(), GetParam().first.size());
    for (std::size_t n = 0; n < GetParam().first.size(); ++n) EXPECT_EQ(got[n].text, GetParam().first[n]) << n;
}

const ContentCase kContentCases[] = {
    {"BadLetter", [](TimeServiceKnobs& k) { k.badLines = {0, 2}; },
     {"48422 166 153043 UTX", "48422 166 153044 UTC", "48422 166 153045 UTX", "48422 166 153046 UTC"}},
    {"LeapSecond", [](TimeServiceKnobs& k) { k.leapSecondLine = true; },
     {"48422 166 153060 UTC", "48422 166 153044 UTC"}},
    {"Year2100", [](TimeServiceKnobs& k) { k.yearOverride = 2100; },
     {"88234 166 153043 UTC", "88234 166 153044 UTC"}},
    {"LiteralLines", [](TimeServiceKnobs& k) { k.lineOverrides = {"", "48621 365 235960 UTC", "12345"}; },
     {"48422 166 153043 UTC", "48621 365 235960 UTC", "12345", "48422 166 153046 UTC"}},
};

INSTANTIATE_TEST_SUITE_P(Knobs, TimeServiceContent, ::testing::ValuesIn(kContentCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TimeServiceTest, CtrlZAndNoiseGoBetweenLinesWithoutMovingTheMarks) {
    rig.modem.faults.time.ctrlZAfterLine = 0;
    rig.modem.faults.time.noisePerSecond = 1000;  // more than a second holds
    call();
    const auto got = lines();
    ASSERT_GE(got.size(), 5u);
    for (std::size_t n = 0; n < got.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(got[n].markAt % kSecond, 0);
        EXPECT_EQ(got[n].text, line1530(got[n].markAt / kSecond + 1));
        if (n + 1 == got.size()) break;
        const long from = got[n].starIndex + 3 + 22;
        const std::string between = rig.text(from).substr(0, got[n + 1].starIndex - from);
        EXPECT_EQ(between.size(), n == 0 ? 91u : 90u);
        EXPECT_EQ(between.find_first_of(std::string("\r\n\x04", 3)), std::string::npos);
        EXPECT_EQ(between.find('\x1a'), n == 0 ? 0u : std::string::npos);
    }
}

TEST_F(TimeServiceTest, LiteralOnTimeLineReplacesTheMarkAfterItsTimeLine) {
    rig.modem.faults.time.markOverrides = {"", "#*"};
    call();
    const std::string all = rig.text();
    const std::size_t second = all.find(line1530(k153044) + "\r\n");  // time line 1
    ASSERT_NE(second, std::string::npos);
    const std::size_t after = second + 22;
    EXPECT_EQ(all.substr(after, 5), "#*\r\n4");
    EXPECT_EQ(rig.got[after].at, k153044 * kSecond + kChar);  // leaves at the mark's moment
    // The marks after lines 0 and 2 are the service's own.
    EXPECT_EQ(all.substr(second - 3, 3), "*\r\n");
    EXPECT_EQ(all.substr(after + 4 + 22, 3), "*\r\n");
}

TEST_F(TimeServiceTest, SilentServiceConnectsAndSaysNothing) {
    rig.modem.faults.time.silent = true;
    call();
    EXPECT_TRUE(rig.modem.carrier());
    EXPECT_EQ(rig.text().substr(rig.text().find(kConnect)), kConnect);
}

TEST_F(TimeServiceTest, HugeLineComesBeforeTheFirstSecond) {
    rig.modem.faults.time.hugeLineBytes = 200;
    call();
    const std::size_t greetingEnd = rig.text().find(kConnect) + std::string(kConnect).size() + kGreeting.size();
    const auto got = lines();
    ASSERT_FALSE(got.empty());
    const std::string huge = rig.text(greetingEnd).substr(0, got[0].starIndex - greetingEnd);
    EXPECT_EQ(huge.size(), 200u);
    EXPECT_EQ(huge.substr(0, 28), "ABCDEFGHIJKLMNOPQRSTUVWXYZAB");
    // Greeting to 41.72, huge line to 43.38: the first mark is 15:30:44.
    EXPECT_EQ(got[0].markAt, k153044 * kSecond);
    EXPECT_EQ(got[0].text, "48422 166 153045 UTC");
}

TEST_F(TimeServiceTest, EndOfTransmissionHangsUpShortlyAfter) {
    call();
    // The byte reaches the service one character after it is written.
    const std::int64_t reachedAt = rig.now() + kChar;
    rig.send("\x04\r");
    rig.runUntil(reachedAt + kSecond / 2 - 1);
    EXPECT_TRUE(rig.modem.carrier());
    rig.runUntil(reachedAt + kSecond / 2);
    EXPECT_FALSE(rig.modem.carrier());
    const std::size_t from = rig.got.size();
    rig.runFor(3 * kSecond);
    EXPECT_EQ(rig.text(from), "\r\nNO CARRIER\r\n");
}

struct TimeLineCase {
    int year, month, day, hour, minute, second;
    std::optional<int> asYear;
    const char* line;
};

// Seconds since the epoch of a civil UTC instant, by day counting.
std::int64_t utcSeconds(const TimeLineCase& c) {
    const auto day = std::chrono::sys_days{std::chrono::year{c.year} / c.month / c.day};
    return day.time_since_epoch().count() * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
}

TEST(TimeLineFor, NamesMjdDayOfYearAndTime) {
    const TimeLineCase cases[] = {
        {1991, 6, 15, 15, 30, 45, {}, "48422 166 153045 UTC"},
        {1991, 12, 31, 23, 59, 30, {}, "48621 365 235930 UTC"},
        {1992, 12, 31, 23, 59, 45, {}, "48987 366 235945 UTC"},
        {2000, 1, 1, 0, 0, 0, {}, "51544 001 000000 UTC"},
        {1858, 11, 17, 0, 0, 1, {}, "00000 321 000001 UTC"},
        {1991, 6, 15, 15, 30, 45, 2100, "88234 166 153045 UTC"},
        {1992, 2, 29, 12, 0, 0, 1991, "48316 060 120000 UTC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::int64_t t = utcSeconds(c);
        EXPECT_EQ(c.asYear ? timeLineFor(t, *c.asYear) : timeLineFor(t), c.line);
    }
}

class InfoServiceTest : public ::testing::Test {
protected:
    void SetUp() override { rig.open(); }

    void call() {
        rig.connectTo(kInfoNumber);
        rig.runFor(kSecond);
    }

    // Types a line and returns what came back within two seconds.
    std::string type(const std::string& text) {
        const std::size_t from = rig.got.size();
        rig.send(text);
        rig.runFor(2 * kSecond);
        return rig.text(from);
    }

    std::string afterConnect() const {
        const std::string all = rig.text();
        return all.substr(all.find(kConnect) + std::string(kConnect).size());
    }

    const InfoService* service() const { return dynamic_cast<const InfoService*>(rig.modem.service()); }

    SimRig rig;
};

TEST_F(InfoServiceTest, PromptsEchoesIdentificationAndSignsOn) {
    call();
    EXPECT_EQ(afterConnect(), "\r\nINFORMATION SERVICE\r\nPLEASE TYPE YOUR NAME - PLS IDENTIFY\r\n");
    EXPECT_EQ(type(" \r"), " \r\nHELLO - TYPE HELP FOR A LIST OF COMMANDS\r\n*");
    ASSERT_NE(service(), nullptr);
    EXPECT_EQ(service()->identification(), " ");
}

TEST_F(InfoServiceTest, AnswersCommandsWithEchoAndPrompt) {
    call();
    type("SYNC USER\r");
    EXPECT_EQ(type("help\r"), "help\r\nCOMMANDS: TIME  HELP  BYE\r\n*");
    EXPECT_EQ(type("what\r"), "what\r\nUNKNOWN COMMAND - TYPE HELP\r\n*");
    EXPECT_EQ(type("\r"), "\r\n*");
    EXPECT_EQ(type("xy\bz"), "xy\b \bz");
    EXPECT_EQ(type("\r"), "\r\nUNKNOWN COMMAND - TYPE HELP\r\n*");
    const std::int64_t asked = rig.now();
    EXPECT_EQ(type(" Time \r"), " Time \r\n" + timeLineFor(asked / kSecond) + "\r\n*");
}

TEST_F(InfoServiceTest, ByeSaysGoodbyeAndHangsUp) {
    call();
    type(" \r");
    const std::size_t from = rig.got.size();
    rig.send("BYE\r");
    rig.runFor(3 * kSecond);
    EXPECT_EQ(rig.text(from), "BYE\r\nGOODBYE\r\n\r\nNO CARRIER\r\n");
    const std::size_t lastGoodbyeByte = from + std::string("BYE\r\nGOODBYE\r\n").size() - 1;
    EXPECT_EQ(rig.got[lastGoodbyeByte + 1].at, rig.got[lastGoodbyeByte].at + kSecond / 2 + kChar);
    EXPECT_FALSE(rig.modem.carrier());
}

TEST_F(InfoServiceTest, EndOfTransmissionHangsUp) {
    call();
    EXPECT_EQ(type("\x04"), "\r\nNO CARRIER\r\n");
    EXPECT_FALSE(rig.modem.carrier());
}

TEST_F(InfoServiceTest, BytesBeforeTheServiceAnswersAreLost) {
    rig.send(std::string("ATDT") + kInfoNumber + "\r");
    rig.runFor(rig.modem.faults.ringDelay + kSecond);
    rig.send("EARLY\r");
    rig.runFor(3 * kSecond);
    EXPECT_EQ(afterConnect(), "\r\nINFORMATION SERVICE\r\nPLEASE TYPE YOUR NAME - PLS IDENTIFY\r\n");
    type("ME\r");
    EXPECT_EQ(service()->identification(), "ME");
}

struct InfoKnobCase {
    const char* name;
    std::function<void(InfoServiceKnobs&)> set;
    std::string greeting;
    std::string signOn;
};

void PrintTo(const InfoKnobCase& c, std::ostream* os) { *os << c.name; }

class InfoServiceVariants : public InfoServiceTest, public ::testing::WithParamInterface<InfoKnobCase> {};

TEST_P(InfoServiceVariants, GreetingAndSignOn) {
    GetParam().set(rig.modem.faults.info);
    call();
    EXPECT_EQ(afterConnect(), GetParam().greeting);
    EXPECT_EQ(type("ID\r"), GetParam().signOn);
}

const InfoKnobCase kInfoKnobCases[] = {
    {"LowerCasePrompt", [](InfoServiceKnobs& k) { k.lowerCasePrompt = true; },
     "\r\nINFORMATION SERVICE\r\nplease type your name - pls identify\r\n",
     "ID\r\nHELLO - TYPE HELP FOR A LIST OF COMMANDS\r\n*"},
    {"OwnPrompt", [](InfoServiceKnobs& k) { k.prompt = "WELCOME, PLS IDENTIFY:"; },
     "\r\nINFORMATION SERVICE\r\nWELCOME, PLS IDENTIFY:\r\n", "ID\r\nHELLO - TYPE HELP FOR A LIST OF COMMANDS\r\n*"},
    {"NoHello", [](InfoServiceKnobs& k) { k.omitHello = true; },
     "\r\nINFORMATION SERVICE\r\nPLEASE TYPE YOUR NAME - PLS IDENTIFY\r\n",
     "ID\r\nWELCOME - TYPE HELP FOR A LIST OF COMMANDS\r\n*"},
    {"Silent", [](InfoServiceKnobs& k) { k.silent = true; }, "", ""},
};

INSTANTIATE_TEST_SUITE_P(Knobs, InfoServiceVariants, ::testing::ValuesIn(kInfoKnobCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace synclok
