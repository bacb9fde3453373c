// The clock-set log on the virtual clock (the real one is never set here):
// a line for each set the clock took, appended, and none for a refusal.
#include "platform/clock_set_log.h"

#include <gtest/gtest.h>

#include "support/error_of.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/runtime_error.h"
#include "platform/time_source.h"

namespace synclok {
namespace {

namespace fs = std::filesystem;

struct Line {
    long long newUs, realUs, beforeUs, monotonicNs;
};

std::int64_t nowNs(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

class ClockSetLogTest : public ::testing::Test {
protected:
    ClockSetLogTest() {
        char tmpl[] = "/tmp/synclok-clocklog-XXXXXX";
        if (::mkdtemp(tmpl)) dir_ = tmpl;
        path_ = (dir_ / "sets.log").string();
    }
    ~ClockSetLogTest() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string text() const {
        std::ifstream in(path_);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<Line> lines() const {
        std::vector<Line> out;
        std::istringstream in(text());
        for (std::string line; std::getline(in, line);) {
            Line l{};
            std::istringstream fields(line);
            std::string rest;
            if (fields >> l.newUs >> l.realUs >> l.beforeUs >> l.monotonicNs && !(fields >> rest)) out.push_back(l);
            else ADD_FAILURE() << "not a log line: " << line;
        }
        return out;
    }

    fs::path dir_;
    std::string path_;
    FakeTime world{676999800LL * kMicros};
    VirtualClock clock{world, -2'300'000};
};

TEST_F(ClockSetLogTest, EachSetAppendsTheTimeSetTheSystemTimeTheTimeBeforeAndTheMonotonicTime) {
    ClockSetLog log(clock, path_);
    EXPECT_EQ(log.nowMicros(), clock.nowMicros());
    const std::int64_t monotonicBefore = nowNs(CLOCK_MONOTONIC), realBefore = nowNs(CLOCK_REALTIME) / 1000;
    const std::int64_t first = 676999800LL * kMicros + 500;
    EXPECT_EQ(log.setMicros(first), 0);
    world.advanceBy(kMicros);
    EXPECT_EQ(log.setMicros(first + 3 * kMicros), 0);
    const std::int64_t monotonicAfter = nowNs(CLOCK_MONOTONIC), realAfter = nowNs(CLOCK_REALTIME) / 1000;

    EXPECT_EQ(clock.sets(), 2);
    EXPECT_EQ(clock.nowMicros(), first + 3 * kMicros);
    const std::vector<Line> l = lines();
    ASSERT_EQ(l.size(), 2u) << text();
    EXPECT_EQ(l[0].newUs, first);
    EXPECT_EQ(l[0].beforeUs, 676999800LL * kMicros - 2'300'000);  // the correction is NEW - BEFORE
    EXPECT_EQ(l[1].newUs, first + 3 * kMicros);
    EXPECT_EQ(l[1].beforeUs, first + kMicros);
    for (const Line& line : l) {
        // The machine's own clocks at the set, not the virtual one's.
        EXPECT_GE(line.realUs, realBefore);
        EXPECT_LE(line.realUs, realAfter);
        EXPECT_GE(line.monotonicNs, monotonicBefore);
        EXPECT_LE(line.monotonicNs, monotonicAfter);
    }
    EXPECT_LE(l[0].monotonicNs, l[1].monotonicNs);
}

TEST_F(ClockSetLogTest, ARefusedSetIsPassedOnAndNotLogged) {
    ClockSetLog log(clock, path_);
    clock.refuseSets(EPERM);
    EXPECT_EQ(log.setMicros(5 * kMicros), EPERM);
    EXPECT_EQ(clock.sets(), 0);
    EXPECT_EQ(text(), "");
}

TEST_F(ClockSetLogTest, ALogOfAnEarlierRunIsKept) {
    std::ofstream(path_) << "1 2 3 4\n";
    {
        ClockSetLog log(clock, path_);
        log.setMicros(7 * kMicros);
    }
    {
        ClockSetLog log(clock, path_);
        log.setMicros(9 * kMicros);
    }
    const std::vector<Line> l = lines();
    ASSERT_EQ(l.size(), 3u) << text();
    EXPECT_EQ(l[0].newUs, 1);
    EXPECT_EQ(l[1].newUs, 7 * kMicros);
    EXPECT_EQ(l[2].newUs, 9 * kMicros);
}

TEST_F(ClockSetLogTest, AFileThatCannotBeOpenedIsNamedWithTheReason) {
    const std::string missing = (dir_ / "no-such-dir" / "sets.log").string();
    const RuntimeError e = testing::errorOf([&] { ClockSetLog log(clock, missing); });
    EXPECT_EQ(e.cause(), missing + ": No such file or directory");
}

// Only a regular file or a character device is a log. A FIFO is refused at
// once, whether or not something reads it: with nobody reading, an open
// that waited would hold the run before its call.
TEST_F(ClockSetLogTest, RefusesWhatIsNeitherAFileNorACharacterDeviceWithoutWaiting) {
    const std::string fifo = (dir_ / "sets.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (bool reader : {false, true}) {
        SCOPED_TRACE(reader ? "a FIFO someone reads" : "a FIFO nobody reads");
        int readEnd = -1;
        if (reader) readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        const RuntimeError e = testing::errorOf([&] { ClockSetLog log(clock, fifo); });
        EXPECT_EQ(e.cause(), fifo + ": not a regular file or a character device");
        if (readEnd >= 0) ::close(readEnd);
    }
    const RuntimeError e = testing::errorOf([&] { ClockSetLog log(clock, dir_.string()); });
    EXPECT_EQ(e.cause(), dir_.string() + ": Is a directory");
}

// /dev/null takes the lines; /dev/full fails each one as a full disk does:
// the set stands and the first reason is kept for the run's result.
TEST_F(ClockSetLogTest, AFailedWriteLeavesTheSetAndKeepsItsReason) {
    {
        ClockSetLog log(clock, "/dev/null");
        EXPECT_EQ(log.setMicros(7 * kMicros), 0);
        EXPECT_EQ(log.failure(), "");
    }
    ClockSetLog log(clock, "/dev/full");
    EXPECT_EQ(log.setMicros(9 * kMicros), 0);
    EXPECT_EQ(log.setMicros(10 * kMicros), 0);
    EXPECT_EQ(clock.sets(), 3);
    EXPECT_EQ(clock.nowMicros(), 10 * kMicros);
    EXPECT_EQ(log.failure(), "/dev/full: No space left on device");
}

}  // namespace
}  // namespace synclok
