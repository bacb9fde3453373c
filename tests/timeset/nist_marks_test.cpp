// Calls to the NIST service that take several marks: the set at the median
// of jittered measured marks, the announced leap second fed with each, and
// marks at the default advance that say so. What every service shares is
// service_marks_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/recording_feed.h"
#include "support/regex.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

using testing::RecordingFeed;
using testing::SimWorld;
using testing::utcMicros;

using testing::resultOf;

// A NIST call over a 40 ms line on a computer clock 2.5 s slow.
struct NistWorld : SimWorld {
    explicit NistWorld(double computerOffset = -2.5, std::int64_t jitterMicros = 0, std::uint32_t seed = 1)
        : SimWorld(utcMicros(2024, 6, 28, 15, 30, 0), computerOffset) {
        writeScriptFile();
        options.service = "nist";
        modem.faults.lineDelay = 40'000;
        modem.faults.jitter = jitterMicros;
        modem.faults.jitterSeed = seed;
    }
};

// The jitter moves each mark by up to 2 ms either way; the median of five
// lands near the line's own delay, which the service measured. Over a few
// seeds no set is as far out as single marks are, and the spread shows
// the jitter that was removed.
TEST(NistMarks, TheSetIsTheMedianOfTheMarksAtTheLast) {
    double worst = 0;
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        NistWorld w(-2.5, 2'000, seed);
        w.options.samples = 5;
        ASSERT_EQ(w.run("A"), 0) << seed;
        EXPECT_EQ(w.utc.sets(), 2) << seed;  // the time, then the date
        worst = std::max(worst, std::fabs(static_cast<double>(w.utc.offsetMicros())));
        const std::string result = resultOf(w);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(result, m,
                                      std::regex(R"(^clock set to \d\d:\d\d:\d\d 06-28-2024 Eastern Daylight Time, correction \+2\.\d{4} s \(median of 5 marks, spread (\d+\.\d\d) ms\)$)")))
            << resultOf(w);
        EXPECT_GT(std::stod(m[1]), 0.2) << seed;  // the jitter is in the marks ...
        EXPECT_LE(std::stod(m[1]), 8.0) << seed;  // ... and nothing else is
        // The report is the NIST one, with nothing said of an unmeasured delay.
        EXPECT_TRUE(w.screen.contains("US Daylight Time code:")) << seed;
        EXPECT_FALSE(w.screen.contains("Line delay not measured")) << seed;
        // Five marks, the accepted line's the first: the set follows the fifth.
        const std::string& line = w.program->state.call.timeSignalLine;
        ASSERT_GE(line.size(), 2u);
        EXPECT_EQ(line[line.size() - 2], '#') << line;
    }
    EXPECT_LE(worst, 1'200) << "the median of the marks is no better than one mark";
}

// The service's announced leap second goes to the daemon with each mark.
TEST(NistMarks, TheFeedCarriesTheAnnouncedLeapSecond) {
    const struct {
        int warning;
        LeapWarning leap;
    } cases[] = {{0, LeapWarning::none}, {1, LeapWarning::insertSecond}, {2, LeapWarning::deleteSecond}};
    for (const auto& k : cases) {
        NistWorld w;
        w.modem.faults.nist.leapWarning = k.warning;
        RecordingFeed feed;
        w.peers.feeds = {&feed};
        w.options.chronySock = "/run/test.sock";
        w.options.samples = 3;
        ASSERT_EQ(w.run(""), 0) << k.warning;
        ASSERT_EQ(feed.samples.size(), 3u) << k.warning;
        for (const ReferenceSample& s : feed.samples) EXPECT_EQ(s.leap, k.leap) << k.warning;
    }
}

// A service that never measures the line: after the wait the marks at the
// default advance are used, in 5 ms before their second over a 40 ms line
// (a set leaves the clock 5 ms fast, a query finds it 5 ms slower than it
// is), and every result says so.
TEST(NistMarks, MarksAtTheDefaultAdvanceAreUncalibrated) {
    {
        NistWorld w;
        w.modem.faults.nist.noCalibration = true;
        w.options.samples = 3;
        ASSERT_EQ(w.run("A"), 0);
        EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), 5'000, 300);
        EXPECT_TRUE(std::regex_match(resultOf(w), std::regex(R"(clock set to .* \(median of 3 marks, spread \d+\.\d\d ms\), uncalibrated)")))
            << resultOf(w);
        EXPECT_TRUE(w.screen.contains("Line delay not measured: 45 ms assumed (the default)"));
    }
    {
        NistWorld w(-0.25);
        w.modem.faults.nist.noCalibration = true;
        w.options.query = true;
        w.options.samples = 3;
        ASSERT_EQ(w.run(""), 0);
        EXPECT_EQ(w.utc.sets(), 0);
        EXPECT_TRUE(std::regex_match(resultOf(w), std::regex(R"(offset \+0\.255\d{3} s \(median of 3 marks, spread \d+\.\d\d ms\): the clock is 255\.\d ms slow, uncalibrated)")))
            << resultOf(w);
    }
    {
        // An entered line delay corrects the default advance, as for one mark.
        NistWorld w;
        w.modem.faults.nist.noCalibration = true;
        w.options.lineDelaySeconds = 0.040;
        w.options.samples = 3;
        ASSERT_EQ(w.run("A"), 0);
        EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), 0, 300);
    }
}

}  // namespace
}  // namespace synclok
