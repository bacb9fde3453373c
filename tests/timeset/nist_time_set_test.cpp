// Time sets on the NIST service over a scripted line that brings its time
// lines character by character at the line's speed: the set on the line's
// own on-time mark, the echo of every mark, the wait for a measured mark
// and the set on the default advance when none comes, and the report.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/screen_text.h"
#include "support/script_port.h"
#include "support/service_line.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

using namespace std::chrono;
using testing::NistExtras;
using testing::nistLineFor;
using testing::SimWorld;
using testing::utcMicros;

// One character at 1200 bit/s 8N1: ten bits.
constexpr std::int64_t kCharMicros = 8333;
// The OTM is the line's 50th character.
constexpr int kMarkIndex = 49;
constexpr std::int64_t kStart = 1'719'588'600LL * kMicros;  // 2024-06-28 15:30:00 UTC

// A scripted port that also keeps when each write was made.
class NistLinePort : public testing::ScriptPort {
public:
    explicit NistLinePort(const FakeTime& time) : ScriptPort(time), time_(time) {}
    void onWrite(std::string_view b) override {
        ScriptPort::onWrite(b);
        writes.push_back({time_.nowMicros(), std::string(b)});
    }
    struct Write {
        std::int64_t at;
        std::string bytes;
    };
    std::vector<Write> writes;

private:
    const FakeTime& time_;
};

// When the mark of the line for second (seconds since the epoch) is in: on
// the second, as the service's measured advance brings it.
std::int64_t markInAt(std::int64_t second) { return second * kMicros; }

// The lines for seconds first..last after kStart, each character arriving
// when its stop bit does, then CR LF; extras(second) says what each says.
void scriptLines(NistLinePort& port, int first, int last, const std::function<NistExtras(int)>& extras) {
    for (int k = first; k <= last; ++k) {
        const std::int64_t second = kStart / kMicros + k;
        const std::string line = nistLineFor(sys_seconds{seconds{second}}, extras(k)) + "\r\n";
        for (std::size_t i = 0; i < line.size(); ++i) {
            const std::int64_t at = markInAt(second) + (static_cast<std::int64_t>(i) - kMarkIndex) * kCharMicros;
            port.at((static_cast<double>(at - kStart) + 0.5) / 1e6, std::string(1, line[i]));
        }
    }
}

class NistTimeSetTest : public ::testing::Test {
protected:
    NistTimeSetTest() : w(kStart, -2.5), port(w.time) {}

    // Connected to NIST with the computer clock 2.5 s slow, for Eastern
    // Daylight; runs the dialogue and the time set until the call ends.
    Next call(int countdownDelay = 0) {
        w.options.service = "nist";
        Program& p = w.build({.port = &port});
        p.shell.trap.install();
        p.modem.open("COM1:1200,n,8,1,rs,cs,ds,asc");
        p.state.settings.timeStandardName = "Eastern Daylight";
        p.state.settings.countdownDelay = static_cast<std::int16_t>(countdownDelay);
        p.state.call.utcHourOffset = 20;
        p.state.call.timeSetMode = true;
        p.state.call.automaticMode = true;
        return testing::timeSetFromTheDialogue(p);
    }
    // The second after kStart that the accepted line names.
    int secondSet() const {
        const std::string& line = w.program->state.call.timeSignalLine;
        return std::stoi(line.substr(21, 2)) + 60 * (std::stoi(line.substr(18, 2)) - 30);
    }
    // The marks echoed, and whether each went back within a character time
    // of its arrival.
    void expectEveryMarkEchoedAtOnce(int first, int last) {
        std::vector<std::int64_t> echoes;
        for (const auto& wr : port.writes)
            if (wr.bytes == "*" || wr.bytes == "#") echoes.push_back(wr.at);
        ASSERT_EQ(echoes.size(), static_cast<std::size_t>(last - first + 1));
        for (int k = first; k <= last; ++k) {
            const std::int64_t late = echoes[k - first] - markInAt(kStart / kMicros + k);
            EXPECT_GE(late, 0) << k;
            EXPECT_LT(late, kCharMicros) << "echo of the mark of second " << k;
        }
    }
    std::string result() const { return w.program->shell.ending.resultLine(); }

    SimWorld w;
    NistLinePort port;
};

// The first line's "#" came before any echo of this call, so the service
// cannot have measured this line: the set is on the second line's.
TEST_F(NistTimeSetTest, AMeasuredMarkSetsTheClockToTheSecondItsOwnLineNames) {
    scriptLines(port, 1, 25, [](int) { return NistExtras{.mark = '#', .leapWarning = 1, .dut1Tenths = 3}; });
    EXPECT_EQ(call(), Next::End);
    EXPECT_EQ(secondSet(), 2);
    EXPECT_EQ(w.utc.sets(), 2);
    // Set as the line's carriage return is read, a character after its
    // mark, to the time it is then.
    EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), 0.0, 100.0);
    EXPECT_EQ(result().rfind("clock set to 11:30:02 06-28-2024 Eastern Daylight Time, correction +2.", 0), 0u)
        << result();
    EXPECT_EQ(result().find("uncalibrated"), std::string::npos) << result();
    expectEveryMarkEchoedAtOnce(1, 2);
    EXPECT_TRUE(testing::matchesGolden("time_set_report_nist", testing::screenText(w.screen)));
}

// Until the service has measured the line it sends "*"; the set reads on
// for the first "#" and every mark before it goes back at once.
TEST_F(NistTimeSetTest, TheSetWaitsForTheFirstMeasuredMark) {
    scriptLines(port, 1, 25, [](int k) { return NistExtras{.mark = k < 5 ? '*' : '#'}; });
    EXPECT_EQ(call(), Next::End);
    EXPECT_EQ(secondSet(), 5);
    EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), 0.0, 100.0);
    expectEveryMarkEchoedAtOnce(1, 5);
    EXPECT_FALSE(w.screen.contains("Line delay not measured"));
}

TEST_F(NistTimeSetTest, WithoutAMeasuredMarkInTenSecondsTheDefaultAdvanceIsUsedAndSaidSo) {
    scriptLines(port, 1, 25, [](int) { return NistExtras{.mark = '*', .daylightCode = 0}; });
    EXPECT_EQ(call(), Next::End);
    // Ten seconds after the first line, as the program's windows count them:
    // from its time of day rounded to the second.
    EXPECT_GE(secondSet(), 10);
    EXPECT_LE(secondSet(), 12);
    EXPECT_EQ(w.utc.sets(), 2);
    EXPECT_TRUE(w.screen.contains("Line delay not measured: 45 ms assumed (the default)"));
    EXPECT_TRUE(w.screen.contains("US Daylight Time code:    00"));
    EXPECT_FALSE(w.screen.contains("Leap Second"));
    EXPECT_FALSE(w.screen.contains("DUT1"));
    const std::string suffix = ", uncalibrated";
    ASSERT_GE(result().size(), suffix.size());
    EXPECT_EQ(result().substr(result().size() - suffix.size()), suffix) << result();
}

// A line naming an advance beyond half a second was damaged: none of them
// sets the clock, measured or not.
TEST_F(NistTimeSetTest, LinesWithAnAdvanceBeyond500msAreNotUsed) {
    scriptLines(port, 1, 25, [](int k) { return NistExtras{.mark = k % 2 ? '*' : '#', .advance = "500.1"}; });
    EXPECT_EQ(call(), Next::TimeSignalNotReceived);
    EXPECT_EQ(w.utc.sets(), 0);
}

// Several marks, the first on the default advance after the wait: once the
// service measures the line the run starts again on its marks, and none of
// those on the default advance (a character time late here) is used.
TEST_F(NistTimeSetTest, SeveralMarksStartAgainOnTheFirstMeasuredOne) {
    scriptLines(port, 1, 25, [](int k) { return NistExtras{.mark = k < 14 ? '*' : '#'}; });
    w.options.samples = 5;
    EXPECT_EQ(call(), Next::End);
    EXPECT_EQ(w.utc.sets(), 2);
    EXPECT_NEAR(static_cast<double>(w.utc.offsetMicros()), 0.0, 100.0);
    // The fifth measured mark is second 18's; the set is made just after it.
    EXPECT_NEAR(static_cast<double>(w.utc.lastSetAtWorld() - kStart), 18e6, 20'000);
    EXPECT_NE(result().find("(median of 5 marks, spread 0.0"), std::string::npos) << result();
    EXPECT_EQ(result().find("uncalibrated"), std::string::npos) << result();
    EXPECT_FALSE(w.screen.contains("Line delay not measured"));
    expectEveryMarkEchoedAtOnce(1, 18);
}

}  // namespace
}  // namespace synclok
