// Several marks a call on every service, one table row per service: a set
// at the marks' median, the countdown to the minute after the last, a
// query that sets nothing and a feed that takes every mark. A new service
// gets these by its row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "support/recording_feed.h"
#include "support/regex.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

using testing::RecordingFeed;
using testing::SimWorld;
using testing::utcMicros;

struct ServiceRow {
    const char* service;  // --service
    std::int64_t start;
    const char* date;     // the start's date as the result gives it
    // How near true time a mark brings the clock over this service's line:
    // the Naval Observatory's marks carry the modem's unknown delay, the
    // others' the service's own measure of the line.
    double toleranceMicros;
    // 1 when the marks are on the line after each time line, so the first
    // follows the accepted line; 0 when the accepted line's own is the first.
    int firstMark;
    void (*line)(SimWorld& w);  // the simulated line and service, as each needs
};

void PrintTo(const ServiceRow& r, std::ostream* os) { *os << r.service; }

const ServiceRow kServices[] = {
    {"usno", utcMicros(1991, 6, 15, 15, 30, 0), "06-15-1991", 20'000, 1, [](SimWorld&) {}},
    // A 40 ms line that the service measures from the echoes.
    {"nist", utcMicros(2024, 6, 28, 15, 30, 0), "06-28-2024", 500, 0,
     [](SimWorld& w) { w.modem.faults.lineDelay = 40'000; }},
    // A 40 ms line that the service measured and sends its lines early by.
    {"ptb", utcMicros(2027, 7, 7, 12, 0, 0), "07-07-2027", 500, 0,
     [](SimWorld& w) {
         w.modem.faults.lineDelay = 40'000;
         w.modem.faults.ptb.measuredDelayMicros = 40'000;
     }},
};

class ServiceMarks : public ::testing::TestWithParam<ServiceRow> {
protected:
    // The world of the row's service, the computer clock offsetSeconds off.
    SimWorld& world(double offsetSeconds, const Settings& settings = Settings{}) {
        const ServiceRow& row = GetParam();
        w_.emplace(row.start, offsetSeconds);
        w_->writeScriptFile(settings);
        w_->options.service = row.service;
        row.line(*w_);
        return *w_;
    }
    std::string result() const { return w_->program->shell.ending.resultLine(); }

    std::optional<SimWorld> w_;
};

// The computer clock 2.3 s slow; the marks bring it to true time, the set
// after the last of them.
TEST_P(ServiceMarks, SetAtTheirMedianAtTheLastMark) {
    SimWorld& w = world(-2.3);
    w.options.samples = 10;
    EXPECT_EQ(w.run("A"), 0);
    EXPECT_EQ(w.utc.sets(), 2);  // the time, then the date
    EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), 0, GetParam().toleranceMicros);
    EXPECT_TRUE(std::regex_search(result(), std::regex(std::string(R"(^clock set to \d\d:\d\d:\d\d )") +
                                                       GetParam().date +
                                                       R"( Eastern Daylight Time, correction \+2\.\d+ s \(median of 10 marks, spread \d+\.\d\d ms\)$)")))
        << result();
    // Ten marks, one a second: the set follows the last.
    EXPECT_GE(w.utc.lastSetAtWorld() - GetParam().start, (9 + GetParam().firstMark) * kMicros);
}

TEST_P(ServiceMarks, WithTheCountdownTheSetComesAtTheMinuteAfterTheLastMark) {
    Settings s;
    s.countdownDelay = -1;
    SimWorld& w = world(-2.3, s);
    w.options.samples = 5;
    EXPECT_EQ(w.run("A"), 0);
    EXPECT_EQ(w.utc.sets(), 2);  // the time, then the date
    const std::int64_t inMinute = w.utc.lastSetAtWorld() % (60 * kMicros);
    const double window = std::max(50'000.0, 5 * GetParam().toleranceMicros);
    EXPECT_TRUE(inMinute < window || inMinute > 60 * kMicros - window) << inMinute;
    EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), 0, GetParam().toleranceMicros);
    EXPECT_NE(result().find(std::string(":00 ") + GetParam().date), std::string::npos) << result();
}

// A true time 250 ms ahead is a clock 250 ms slow, to the line's accuracy,
// the line moving each mark by up to 2 ms either way.
TEST_P(ServiceMarks, AQueryMeasuresAKnownOffsetAndSetsNothing) {
    SimWorld& w = world(-0.25);
    w.modem.faults.jitter = 2'000;
    w.options.query = true;
    EXPECT_EQ(w.run(""), 0);  // --query implies A
    EXPECT_EQ(w.utc.sets(), 0);
    const std::string line = result();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m,
                                 std::regex(R"(offset \+(0\.\d{6}) s \(median of 10 marks, spread \d+\.\d\d ms\): the clock is \d+\.\d ms slow)")))
        << line;
    EXPECT_NEAR(std::stod(m[1]), 0.25, std::max(GetParam().toleranceMicros, 1'500.0) / 1e6);
    EXPECT_TRUE(w.program->state.timeSet.measured);
}

// Each mark goes to the daemon as it is taken, one a second, with the
// system time of the measurement and true minus system time: a true time
// 250 ms ahead, and no leap second announced.
TEST_P(ServiceMarks, AFeedTakesEveryMarkWithItsOffset) {
    SimWorld& w = world(-0.25);
    RecordingFeed feed;
    w.peers.feeds = {&feed};
    w.options.chronySock = "/run/test.sock";
    w.options.samples = 4;
    EXPECT_EQ(w.run(""), 0);  // a feed implies A
    EXPECT_EQ(w.utc.sets(), 0);
    ASSERT_EQ(feed.samples.size(), 4u);
    for (std::size_t i = 0; i < feed.samples.size(); ++i) {
        EXPECT_NEAR(feed.samples[i].offsetSeconds, 0.25, GetParam().toleranceMicros / 1e6) << i;
        EXPECT_EQ(feed.samples[i].leap, LeapWarning::none) << i;
        if (i > 0) {
            EXPECT_NEAR(static_cast<double>(feed.samples[i].systemMicros - feed.samples[i - 1].systemMicros), 1e6,
                        GetParam().toleranceMicros)
                << i;
        }
    }
    EXPECT_TRUE(std::regex_match(result(), std::regex(R"(fed 4 samples to chronyd at /run/test\.sock, median offset \+0\.2\d{5} s \(median of 4 marks, spread \d+\.\d\d ms\))")))
        << result();
}

INSTANTIATE_TEST_SUITE_P(Services, ServiceMarks, ::testing::ValuesIn(kServices),
                         [](const ::testing::TestParamInfo<ServiceRow>& i) { return std::string(i.param.service); });

}  // namespace
}  // namespace synclok
