// The live event loop: how long a pass waits, that arriving bytes wake it
// and are taken in, that nothing spins, and that signals end it.
#include "platform/live_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

#include "platform/signals.h"

namespace synclok {
namespace {

using Clock = std::chrono::steady_clock;

// A port reading from a pipe, as a tty would deliver bytes.
class PipeSerial : public SerialPort {
public:
    PipeSerial() {
        if (::pipe(fds_) == 0) ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    }
    ~PipeSerial() override {
        ::close(fds_[0]);
        closeWriter();
    }
    void open(const std::string&, const LineParameters&) override {}
    void close() override {}
    bool isOpen() const override { return true; }
    std::size_t waiting() override { return received.size(); }
    std::uint8_t readByte() override { return 0; }
    ByteTime lastByteTime() const override { return {}; }
    void write(std::string_view) override {}
    bool carrier() override { return false; }
    void pump() override {
        ++pumps;
        char buffer[256];
        ssize_t got;
        while ((got = ::read(fds_[0], buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<std::size_t>(got));
    }
    int fd() const override { return fds_[0]; }
    std::optional<std::int64_t> nextEvent() const override { return next; }
    std::optional<std::int64_t> gatherForMicros() const override { return gather; }

    void arrive(const std::string& bytes) { ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    void closeWriter() {
        if (fds_[1] >= 0) ::close(fds_[1]);
        fds_[1] = -1;
    }

    int pumps = 0;
    std::string received;
    std::optional<std::int64_t> next;
    std::optional<std::int64_t> gather;

private:
    int fds_[2] = {-1, -1};
};

class LiveLoopTest : public ::testing::Test {
protected:
    // Milliseconds one pass took.
    double timedIdle() {
        const auto start = Clock::now();
        loop.idle();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    // The quickest of a few passes, so a busy machine does not make a
    // prompt wake-up look slow.
    template <typename Prepare>
    double quickestIdle(Prepare prepare) {
        double best = 1e9;
        for (int i = 0; i < 3; ++i) {
            prepare();
            best = std::min(best, timedIdle());
        }
        return best;
    }

    CursesConsole console;  // never started: no keyboard to poll
    PipeSerial serial;
    FakeTime world{1'000'000};
    LiveLoop loop{console, serial, world};
};

TEST_F(LiveLoopTest, WaitShortenedByTheNextScheduledEvent) {
    struct Case {
        std::optional<std::int64_t> dueInMicros;
        int waitMs;
    };
    const Case cases[] = {
        {std::nullopt, 10}, {-5, 0}, {0, 0}, {1, 1}, {2000, 2}, {2001, 3}, {10'000, 10}, {60'000'000, 10},
    };
    for (const auto& c : cases) {
        serial.next = c.dueInMicros ? std::optional(world.nowMicros() + *c.dueInMicros) : std::nullopt;
        EXPECT_EQ(loop.waitMs(), c.waitMs) << (c.dueInMicros ? *c.dueInMicros : -1);
    }
}

// A quiet pass still ends in one look at the port: the read that finds
// nothing is what bounds the next byte's arrival from below.
TEST_F(LiveLoopTest, QuietPassWaitsTheFullTimeAndLooksAtThePortOnce) {
    EXPECT_GE(timedIdle(), 9.0);
    EXPECT_GE(timedIdle(), 9.0);
    EXPECT_EQ(serial.pumps, 2);
}

TEST_F(LiveLoopTest, LongerPassesWhenTheLoopAllowsThem) {
    auto start = std::chrono::steady_clock::now();
    loop.idleFor(50'000);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, 45.0);
    serial.next = world.nowMicros() + 5'000;  // a due event still shortens it
    start = std::chrono::steady_clock::now();
    loop.idleFor(500'000);
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ms, 100.0);
}

TEST_F(LiveLoopTest, DueEventDoesNotWait) {
    serial.next = world.nowMicros();
    EXPECT_LT(quickestIdle([] {}), 5.0);
}

TEST_F(LiveLoopTest, ArrivingBytesWakeThePassAndAreTakenIn) {
    EXPECT_LT(quickestIdle([this] { serial.arrive("*\r\n"); }), 5.0);
    EXPECT_EQ(serial.received, "*\r\n*\r\n*\r\n");
    // Taken in, the bytes no longer wake the next pass, though nobody
    // has read them from the port.
    EXPECT_GE(timedIdle(), 9.0);
}

// While the port lets its bytes gather, a byte waiting does not end the
// pass: it is taken in when the gathering time is over, with what came after.
TEST_F(LiveLoopTest, APortLettingBytesGatherIsLookedAtWhenItsTimeIsOver) {
    serial.gather = 30'000;
    serial.arrive("6");
    const auto msOfPass = [this](std::int64_t maxMicros) {
        const auto start = Clock::now();
        loop.idleFor(maxMicros);
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    EXPECT_GE(msOfPass(500'000), 29.0);
    EXPECT_EQ(serial.received, "6");
    // Nor beyond the pass's own deadline.
    serial.arrive("1");
    EXPECT_LT(msOfPass(5'000), 25.0);
    EXPECT_EQ(serial.received, "61");
    serial.gather.reset();
    EXPECT_LT(quickestIdle([this] { serial.arrive("4"); }), 5.0);
}

TEST_F(LiveLoopTest, HungUpLineDoesNotSpin) {
    serial.arrive("NO CARRIER\r\n");
    serial.closeWriter();  // the read end now reports a hang-up for ever
    loop.idle();
    EXPECT_EQ(serial.received, "NO CARRIER\r\n");
    EXPECT_GE(timedIdle(), 9.0);
    EXPECT_GE(timedIdle(), 9.0);
    EXPECT_EQ(serial.pumps, 3);
}

TEST_F(LiveLoopTest, TerminationSignalEndsThePass) {
    installTerminationHandlers();
    clearPendingSignal();
    loop.idle();
    serial.arrive("x");
    std::raise(SIGTERM);
    try {
        loop.idle();
        ADD_FAILURE() << "no Terminated";
    } catch (const Terminated& t) {
        EXPECT_EQ(t.signal, SIGTERM);
    }
    EXPECT_EQ(serial.received, "x") << "the last pass still takes in what arrived";
    clearPendingSignal();
}

}  // namespace
}  // namespace synclok
