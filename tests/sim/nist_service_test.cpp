// The simulated NIST service: its line, each mark sent its advance early,
// and the advance measured from the caller's echoes over a delayed line,
// all checked exactly on fake time.
#include "sim/nist_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "service/nist_line.h"
#include "support/sim_rig.h"

namespace synclok {
namespace {

using testing::kSecond;
using testing::SimRig;

constexpr const char* kNistDial = "ATDT13034944774\r";
constexpr std::string_view kMarkFollows = "UTC(NIST) ";

std::int64_t utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    using namespace std::chrono;
    return sys_days{year{y} / month{mo} / day{d}}.time_since_epoch().count() * 86400LL + h * 3600 + mi * 60 + s;
}

struct LineCase {
    const char* name;
    std::int64_t utcSeconds;
    NistFields fields;
    const char* line;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class NistLine : public ::testing::TestWithParam<LineCase> {};

// The line as sent, and the program's reader takes it for a NIST line.
TEST_P(NistLine, Format) {
    const std::string line = nistLineFor(GetParam().utcSeconds, GetParam().fields);
    EXPECT_EQ(line, GetParam().line);
    EXPECT_TRUE(recognisesNistLine(line));
}

const LineCase kLineCases[] = {
    {"Ordinary", utc(2024, 1, 15, 12, 34, 56), {}, "60324 24-01-15 12:34:56 00 0 +.0 045.0 UTC(NIST) *"},
    {"DaylightNegativeDut1", utc(2024, 7, 4, 1, 2, 3), {50, 0, -1, 45'000, '*'},
     "60495 24-07-04 01:02:03 50 0 -.1 045.0 UTC(NIST) *"},
    {"LeapWarning", utc(2016, 12, 31, 23, 59, 59), {0, 1, 3, 45'000, '*'},
     "57753 16-12-31 23:59:59 00 1 +.3 045.0 UTC(NIST) *"},
    {"Year2000", utc(2000, 1, 1, 0, 0, 0), {}, "51544 00-01-01 00:00:00 00 0 +.0 045.0 UTC(NIST) *"},
    {"Year2099", utc(2099, 12, 31, 23, 59, 59), {}, "88068 99-12-31 23:59:59 00 0 +.0 045.0 UTC(NIST) *"},
    {"Calibrated", utc(2024, 1, 15, 12, 34, 56), {0, 0, 0, 48'333, '#'},
     "60324 24-01-15 12:34:56 00 0 +.0 048.3 UTC(NIST) #"},
    {"LongAdvanceRounds", utc(2024, 1, 15, 12, 34, 56), {0, 0, 0, 123'456, '#'},
     "60324 24-01-15 12:34:56 00 0 +.0 123.5 UTC(NIST) #"},
};

INSTANTIATE_TEST_SUITE_P(Lines, NistLine, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One line as it reached the program.
struct Heard {
    std::string text;            // up to and with the mark
    std::int64_t markArrivedAt;  // the mark's stop bit in
    std::int64_t namedSecond;    // the UTC second the line names
};

class NistServiceTest : public ::testing::Test {
protected:
    NistServiceTest() : rig(utc(2024, 1, 15, 12, 34, 0) * kSecond + 250'000) {
        rig.modem.onMark([this](const ArrivedMark& m) { marks.push_back(m); });
    }

    // Dials NIST at baud and listens for `seconds` after the service
    // starts, echoing every mark at once when asked to.
    void call(int baud, bool echo, int seconds) {
        rig.modem.open("/dev/ttyS0", LineParameters{baud, 'N', 8, 1});
        rig.modem.faults.ringDelay = kSecond;
        rig.send(kNistDial);
        const std::int64_t end = rig.now() + 2 * kSecond + rig.modem.faults.serviceStartDelay + seconds * kSecond;
        while (rig.now() < end) {
            const std::size_t from = rig.got.size();
            const auto next = rig.modem.nextEvent();
            rig.runUntil(next ? std::min(*next, end) : end);
            for (std::size_t i = from; i < rig.got.size(); ++i) {
                if (!isMark(i)) continue;
                heard.push_back(heardAt(i));
                if (echo) rig.send(std::string(1, rig.got[i].byte));
            }
        }
    }

    bool isMark(std::size_t i) const {
        return i >= kMarkFollows.size() && rig.text(i - kMarkFollows.size()).rfind(kMarkFollows, 0) == 0;
    }

    Heard heardAt(std::size_t i) const {
        const std::string all = rig.text();
        const std::size_t begin = all.rfind('\n', i) + 1;
        const std::string text = all.substr(begin, i + 1 - begin);
        const int h = std::atoi(text.substr(15, 2).c_str()), mi = std::atoi(text.substr(18, 2).c_str()),
                  s = std::atoi(text.substr(21, 2).c_str());
        return {text, rig.got[i].at, utc(2024, 1, 15, h, mi, s)};
    }

    SimRig rig;
    std::vector<Heard> heard;
    std::vector<ArrivedMark> marks;
};

TEST_F(NistServiceTest, GreetsThenSendsEachMarkTheDefaultAdvanceEarly) {
    rig.modem.faults.nist.leapWarning = 2;
    rig.modem.faults.nist.dut1Tenths = -3;
    call(1200, false, 5);
    const std::string all = rig.text();
    const std::string greeting = "\r\n" + NistServiceKnobs{}.greeting[0] + "\r\n" + NistServiceKnobs{}.greeting[1];
    EXPECT_NE(all.find("CONNECT 1200\r\n" + greeting + "\r\n6"), std::string::npos) << all;
    ASSERT_GE(heard.size(), 4u);
    ASSERT_EQ(marks.size(), heard.size());
    const std::int64_t c = rig.modem.charMicros();
    for (std::size_t n = 0; n < heard.size(); ++n) {
        SCOPED_TRACE(heard[n].text);
        EXPECT_EQ(heard[n].text.size(), 50u);
        EXPECT_EQ(heard[n].text.substr(24), "00 2 -.3 045.0 UTC(NIST) *");
        EXPECT_EQ(marks[n].second, heard[n].namedSecond);
        EXPECT_EQ(marks[n].sentAt, heard[n].namedSecond * kSecond - 45'000);
        EXPECT_EQ(heard[n].markArrivedAt, marks[n].sentAt + c);
        if (n > 0) {
            EXPECT_EQ(heard[n].namedSecond, heard[n - 1].namedSecond + 1);
        }
    }
    // The line follows its mark with CR LF.
    EXPECT_EQ(all.substr(all.find(heard[0].text) + 50, 2), "\r\n");
}

struct CalibrationCase {
    const char* name;
    int baud;
    std::int64_t delay;
    std::int64_t advance;  // half the round trip: the delay and a character each way
};

void PrintTo(const CalibrationCase& c, std::ostream* os) { *os << c.name; }

class NistCalibration : public NistServiceTest, public ::testing::WithParamInterface<CalibrationCase> {};

// Echoed marks measure the round trip; from the third on the advance is
// half of it and the mark is '#', arriving on its second to the microsecond.
TEST_P(NistCalibration, EchoesBringTheMarkOntoTheSecond) {
    const auto& k = GetParam();
    rig.modem.faults.lineDelay = k.delay;
    call(k.baud, true, 8);
    ASSERT_GE(heard.size(), 7u);
    for (std::size_t n = 0; n < heard.size(); ++n) {
        SCOPED_TRACE(heard[n].text);
        if (n < NistService::kEchoesToCalibrate) {
            EXPECT_EQ(heard[n].text.substr(33), "045.0 UTC(NIST) *");
            EXPECT_EQ(heard[n].markArrivedAt, heard[n].namedSecond * kSecond - 45'000 + k.advance);
            continue;
        }
        char tail[32];
        std::snprintf(tail, sizeof tail, "%05.1f UTC(NIST) #", static_cast<double>((k.advance + 50) / 100) / 10);
        EXPECT_EQ(heard[n].text.substr(33), tail);
        EXPECT_EQ(heard[n].markArrivedAt, heard[n].namedSecond * kSecond);
    }
    const auto* nist = dynamic_cast<const NistService*>(rig.modem.service());
    ASSERT_NE(nist, nullptr);
    EXPECT_TRUE(nist->calibrated());
    EXPECT_EQ(nist->advanceMicros(), k.advance);
}

const CalibrationCase kCalibrationCases[] = {
    {"IdealLineAt1200", 1200, 0, 8333},
    {"FortyMillisecondsAt1200", 1200, 40'000, 48'333},
    {"FortyMillisecondsAt9600", 9600, 40'000, 41'041},
    {"SlowLineAt2400", 2400, 300'000, 304'166},
};

INSTANTIATE_TEST_SUITE_P(Lines, NistCalibration, ::testing::ValuesIn(kCalibrationCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NistServiceTest, OnAJitteryLineTheMarkLandsWithinTheJitter) {
    rig.modem.faults.lineDelay = 40'000;
    rig.modem.faults.jitter = 2'000;
    call(1200, true, 12);
    ASSERT_GE(heard.size(), 10u);
    for (std::size_t n = NistService::kEchoesToCalibrate + 2; n < heard.size(); ++n) {
        SCOPED_TRACE(heard[n].text);
        EXPECT_EQ(heard[n].text.back(), '#');
        EXPECT_LE(std::llabs(heard[n].markArrivedAt - heard[n].namedSecond * kSecond), 4'000);
    }
}

TEST_F(NistServiceTest, WithoutCalibrationEchoesChangeNothing) {
    rig.modem.faults.nist.noCalibration = true;
    rig.modem.faults.lineDelay = 40'000;
    call(1200, true, 6);
    ASSERT_GE(heard.size(), 5u);
    for (const Heard& h : heard) {
        SCOPED_TRACE(h.text);
        EXPECT_EQ(h.text.substr(33), "045.0 UTC(NIST) *");
        // The line's delay less the advance: 5 ms short of a character late.
        EXPECT_EQ(h.markArrivedAt, h.namedSecond * kSecond - 45'000 + 40'000 + 8'333);
    }
}

TEST_F(NistServiceTest, WithoutEchoesTheMarkStaysStandard) {
    call(2400, false, 6);
    ASSERT_GE(heard.size(), 5u);
    for (const Heard& h : heard) EXPECT_EQ(h.text.back(), '*') << h.text;
}

// Like the real service, the simulated one hangs up at its limit, counted
// from its answer (when it starts talking); without a limit it talks on.
TEST_F(NistServiceTest, HangsUpAtItsLimit) {
    const struct {
        const char* name;
        std::optional<std::int64_t> limit;
        bool hangsUp;
    } cases[] = {
        {"the published 40 s", kNistCallLimitMicros, true},
        {"a shorter limit", 12 * kSecond, true},
        {"none", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimRig r(utc(2024, 1, 15, 12, 34, 0) * kSecond + 250'000);
        r.modem.faults.nist.callLimitMicros = c.limit;
        r.modem.open("/dev/ttyS0", LineParameters{1200, 'N', 8, 1});
        r.modem.faults.ringDelay = kSecond;
        r.send(kNistDial);
        const std::int64_t answered = r.now() + kSecond + r.modem.faults.serviceStartDelay;
        r.runUntil(answered + 60 * kSecond);
        const long noCarrier = r.find("NO CARRIER");
        EXPECT_EQ(noCarrier >= 0, c.hangsUp) << r.text();
        if (noCarrier < 0 || !c.limit) continue;
        // The modem's report begins as the line drops.
        EXPECT_GE(r.got[static_cast<std::size_t>(noCarrier)].at, answered + *c.limit);
        EXPECT_LE(r.got[static_cast<std::size_t>(noCarrier)].at, answered + *c.limit + kSecond / 10);
        EXPECT_FALSE(r.modem.carrier());
    }
}

}  // namespace
}  // namespace synclok
