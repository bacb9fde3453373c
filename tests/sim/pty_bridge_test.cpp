// The pty bridge against the program's own TtyPort on the slave side:
// commands and answers cross a real tty, bytes are paced and stamped with
// the moment they were due, closing the slave hangs up, reopening it gives
// a fresh call, on-time carriage returns are recognised, and no pass spins.
// Every run is bounded by a real-time deadline, so a fault fails the test
// instead of hanging it.
#include "sim/pty_bridge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/tty_port.h"

namespace synclok {
namespace {

using Clock = std::chrono::steady_clock;

// The bridge's modem answers these two.
constexpr const char* kTimeNumber = "ATDT7621594\r";
constexpr const char* kInfoNumber = "ATDT6530018\r";

class PtyBridgeTest : public ::testing::Test {
protected:
    PtyBridgeTest() : pty_(openPseudoTerminal()), bridge_(pty_.master, pty_.slavePath, world_) {
        bridge_.modem().setServices("7621594", "6530018");
        auto& f = bridge_.modem().faults;
        f.ringDelay = 200'000;
        f.serviceStartDelay = 100'000;
        f.time.greeting.clear();
        bridge_.onWrite([this](const WrittenByte& w) { written_.push_back(w); });
    }

    void openPort(const LineParameters& params = LineParameters{}) { port_.open(pty_.slavePath, params); }

    // Runs the bridge and reads the port until done() holds or the time is
    // up; returns whether done() held.
    bool runUntil(const std::function<bool()>& done, double seconds = 5) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < deadline) {
            bridge_.step(1'000);
            if (port_.isOpen()) {
                port_.pump();
                while (port_.waiting() > 0) received_ += static_cast<char>(port_.readByte());
            }
            if (done()) return true;
        }
        return false;
    }

    bool receive(const std::string& text, double seconds = 5) {
        return runUntil([&] { return received_.find(text) != std::string::npos; }, seconds);
    }

    OffsetWorldTime world_{0};
    PseudoTerminal pty_;
    PtyBridge bridge_;
    TtyPort port_;
    std::string received_;
    std::vector<WrittenByte> written_;
};

TEST_F(PtyBridgeTest, CommandsAreEchoedAndAnsweredThroughTheTty) {
    bridge_.step(1'000);
    EXPECT_FALSE(bridge_.programPresent());
    EXPECT_FALSE(bridge_.modem().isOpen());
    openPort();
    port_.write("ATZ\r");
    ASSERT_TRUE(receive("ATZ\r\r\nOK\r\n")) << received_;
    EXPECT_TRUE(bridge_.programPresent());
    EXPECT_EQ(bridge_.modem().devicePath(), pty_.slavePath);
    EXPECT_EQ(bridge_.dropped(), 0);
}

TEST_F(PtyBridgeTest, BytesAreDueOneCharacterTimeApartAndNeverWrittenEarly) {
    openPort();
    port_.write("ATZ\r");
    ASSERT_TRUE(receive("OK\r\n")) << received_;
    const std::string expected = "ATZ\r\r\nOK\r\n";
    ASSERT_EQ(written_.size(), expected.size());
    for (std::size_t i = 0; i < written_.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(written_[i].byte, static_cast<std::uint8_t>(expected[i]));
        if (i > 0) {
            EXPECT_EQ(written_[i].dueMicros - written_[i - 1].dueMicros, kCharMicros);
        }
        // World time here is CLOCK_REALTIME itself.
        EXPECT_GE(written_[i].realtimeNs / 1000, written_[i].dueMicros);
        EXPECT_FALSE(written_[i].onTimeSecond);
    }
}

// The bridge paces at the speed the program set on the slave: the due
// times are exact, the real moments only bounded loosely.
TEST_F(PtyBridgeTest, PacesAtTheSpeedTheProgramSet) {
    openPort(LineParameters{300, 'N', 8, 1});
    const auto start = Clock::now();
    port_.write("ATI3\r");
    const std::string expected = "ATI3\r\r\nSIMULATED DIAL-UP MODEM, FIRMWARE VERSION 1.0\r\n\r\nOK\r\n";
    ASSERT_TRUE(receive("OK\r\n", 10)) << received_;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(received_, expected);
    EXPECT_EQ(bridge_.modem().portSpeed(), 300);
    ASSERT_EQ(written_.size(), expected.size());
    for (std::size_t i = 1; i < written_.size(); ++i) EXPECT_EQ(written_[i].dueMicros - written_[i - 1].dueMicros, 33'333) << i;
    EXPECT_GE(seconds, static_cast<double>(expected.size() - 1) / 30);
}

// NIST at 9600 bit/s over the tty: its lines come in order, one a second,
// and the marks are the lines' last characters.
TEST_F(PtyBridgeTest, TheNistServiceAnswersAtTheProgramsSpeed) {
    bridge_.modem().faults.nist.greeting.clear();
    openPort(LineParameters{9600, 'N', 8, 1});
    port_.write("ATDT13034944774\r");
    ASSERT_TRUE(receive("CONNECT 9600\r\n")) << received_;
    ASSERT_TRUE(runUntil([&] {
        int marks = 0;
        for (const auto& w : written_) marks += w.onTimeSecond.has_value();
        return marks >= 2;
    }, 6)) << received_;
    const std::size_t first = received_.find("UTC(NIST) *");
    ASSERT_NE(first, std::string::npos) << received_;
    EXPECT_EQ(received_.substr(first + 11, 2), "\r\n");
    EXPECT_NE(received_.find("UTC(NIST) *", first + 1), std::string::npos);
    std::optional<std::int64_t> previous;
    for (const auto& w : written_) {
        if (!w.onTimeSecond) continue;
        EXPECT_EQ(w.byte, '*');
        EXPECT_EQ(*w.markSentMicros, *w.onTimeSecond * kMicros - NistService::kDefaultAdvanceMicros);
        if (previous) {
            EXPECT_EQ(*w.onTimeSecond, *previous + 1);
        }
        previous = w.onTimeSecond;
    }
}

TEST_F(PtyBridgeTest, ClosingTheSlaveHangsUpAndEachOpenGetsAFreshCall) {
    for (int call = 1; call <= 2; ++call) {
        SCOPED_TRACE(call);
        received_.clear();
        openPort();
        ASSERT_TRUE(runUntil([&] { return bridge_.programPresent(); }));
        port_.write(kInfoNumber);
        ASSERT_TRUE(receive("CONNECT")) << received_;
        ASSERT_TRUE(receive("PLS IDENTIFY")) << received_;
        EXPECT_EQ(bridge_.callsCompleted(), call - 1);
        port_.close();
        ASSERT_TRUE(runUntil([&] { return !bridge_.programPresent(); }));
        EXPECT_EQ(bridge_.callsCompleted(), call);
        EXPECT_FALSE(bridge_.modem().isOpen());
        EXPECT_EQ(bridge_.modem().service(), nullptr);
    }
    // Back in command mode on the next open.
    received_.clear();
    openPort();
    port_.write("AT\r");
    ASSERT_TRUE(receive("AT\r\r\nOK\r\n")) << received_;
}

TEST_F(PtyBridgeTest, ACallEndedByTheLineCountsAsWell) {
    bridge_.modem().faults.carrierLostAfter = 300'000;
    openPort();
    port_.write(kTimeNumber);
    ASSERT_TRUE(receive("NO CARRIER")) << received_;
    EXPECT_EQ(bridge_.callsCompleted(), 1);
    EXPECT_TRUE(bridge_.programPresent());
}

struct OnTimeCase {
    const char* name;
    std::int64_t onTimeOffsetMicros;
    std::int64_t noisePerSecond;
};

void PrintTo(const OnTimeCase& c, std::ostream* os) { *os << c.name; }

class PtyBridgeOnTime : public PtyBridgeTest, public ::testing::WithParamInterface<OnTimeCase> {};

TEST_P(PtyBridgeOnTime, MarksEveryOnTimeMarkWithItsSecondAndWhenItWasSent) {
    bridge_.modem().faults.time.onTimeOffsetMicros = GetParam().onTimeOffsetMicros;
    bridge_.modem().faults.time.noisePerSecond = static_cast<int>(GetParam().noisePerSecond);
    openPort();
    port_.write(kTimeNumber);
    auto marks = [&] {
        int n = 0;
        for (const auto& w : written_) n += w.onTimeSecond.has_value();
        return n;
    };
    ASSERT_TRUE(runUntil([&] { return marks() >= 2; }, 6)) << received_;
    std::int64_t previous = 0;
    for (std::size_t i = 0; i < written_.size(); ++i) {
        const WrittenByte& w = written_[i];
        if (!w.onTimeSecond) continue;
        SCOPED_TRACE(*w.onTimeSecond);
        EXPECT_EQ(w.byte, '*');
        ASSERT_TRUE(w.markSentMicros);
        EXPECT_EQ(*w.markSentMicros, *w.onTimeSecond * kMicros + GetParam().onTimeOffsetMicros);
        EXPECT_EQ(w.dueMicros, *w.markSentMicros + kCharMicros);
        if (i + 1 < written_.size()) {
            EXPECT_EQ(written_[i + 1].byte, '\r');
        }
        if (previous != 0) {
            EXPECT_EQ(*w.onTimeSecond, previous + 1);
        }
        previous = *w.onTimeSecond;
    }
    EXPECT_GE(previous, 1);
}

const OnTimeCase kOnTimeCases[] = {
    {"OnTheSecond", 0, 0},
    {"RealServiceLag", 1700, 0},
    {"WithNoise", 0, 40},
};

INSTANTIATE_TEST_SUITE_P(Marks, PtyBridgeOnTime, ::testing::ValuesIn(kOnTimeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PtyBridgeTest, NoPassSpinsWithOrWithoutAProgram) {
    struct Phase {
        const char* name;
        bool open;
        std::int64_t maxWaitMicros;
        int maxPasses;  // over 200 ms
    };
    // Nobody there: the bridge probes every kOpenProbeMicros. A program
    // that is silent: the pass waits its whole maxWait.
    const Phase phases[] = {
        {"nobody", false, 100'000, int(200'000 / PtyBridge::kOpenProbeMicros) + 10},
        {"silent program", true, 50'000, 10},
    };
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.name);
        if (phase.open) {
            openPort();
            ASSERT_TRUE(runUntil([&] { return bridge_.programPresent(); }));
        }
        int passes = 0;
        const auto end = Clock::now() + std::chrono::milliseconds(200);
        while (Clock::now() < end) {
            bridge_.step(phase.maxWaitMicros);
            ++passes;
        }
        EXPECT_LE(passes, phase.maxPasses);
        EXPECT_EQ(bridge_.programPresent(), phase.open);
    }
}

}  // namespace
}  // namespace synclok
