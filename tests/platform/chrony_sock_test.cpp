// The chronyd SOCK feed: the sample's bytes as chronyd reads them, and the
// sender against a datagram socket the test binds where chronyd would.
#include "platform/chrony_sock.h"

#include <gtest/gtest.h>

#include "support/error_of.h"

#include <cstddef>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/runtime_error.h"

namespace synclok {
namespace {

namespace fs = std::filesystem;

// chronyd's struct sock_sample on an LP64 Linux: 40 bytes, native endian.
TEST(ChronySockSampleLayout, MatchesChronydsOnThisPlatform) {
    if (sizeof(long) != 8 || sizeof(time_t) != 8) GTEST_SKIP() << "the published layout is the LP64 one";
    EXPECT_EQ(sizeof(ChronySockSample), 40u);
    EXPECT_EQ(offsetof(ChronySockSample, tv), 0u);
    EXPECT_EQ(offsetof(ChronySockSample, tv) + offsetof(timeval, tv_sec), 0u);
    EXPECT_EQ(offsetof(ChronySockSample, tv) + offsetof(timeval, tv_usec), 8u);
    EXPECT_EQ(offsetof(ChronySockSample, offset), 16u);
    EXPECT_EQ(offsetof(ChronySockSample, pulse), 24u);
    EXPECT_EQ(offsetof(ChronySockSample, leap), 28u);
    EXPECT_EQ(offsetof(ChronySockSample, pad), 32u);
    EXPECT_EQ(offsetof(ChronySockSample, magic), 36u);
}

TEST(ChronySockSampleOf, SplitsTheSystemTimeAndCarriesOffsetLeapAndMagic) {
    struct Case {
        std::int64_t systemMicros;
        double offset;
        LeapWarning leap;
        long long sec;
        long long usec;
        int leapField;
    };
    const Case cases[] = {
        {1'700'000'000'250'000, 0.25, LeapWarning::none, 1'700'000'000, 250'000, 0},
        {1'700'000'000'000'000, -1.5, LeapWarning::insertSecond, 1'700'000'000, 0, 1},
        {1'700'000'000'999'999, 1e-7, LeapWarning::deleteSecond, 1'700'000'000, 999'999, 2},
        // Before the epoch the microseconds stay in 0..999999.
        {-1'500'000, 0.0, LeapWarning::none, -2, 500'000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.systemMicros);
        const ChronySockSample s = chronySockSampleOf({c.systemMicros, c.offset, c.leap});
        EXPECT_EQ(s.tv.tv_sec, c.sec);
        EXPECT_EQ(s.tv.tv_usec, c.usec);
        EXPECT_EQ(s.offset, c.offset);
        EXPECT_EQ(s.pulse, 0);
        EXPECT_EQ(s.leap, c.leapField);
        EXPECT_EQ(s.pad, 0);
        EXPECT_EQ(s.magic, 0x534f434b);
    }
}

// A datagram socket bound at a path in a private directory, as chronyd
// binds the path of its refclock line.
class ChronySockSenderTest : public ::testing::Test {
protected:
    ChronySockSenderTest() {
        char tmpl[] = "/tmp/synclok-sock-XXXXXX";
        if (::mkdtemp(tmpl)) dir_ = tmpl;
        path_ = (dir_ / "refclock.sock").string();
    }
    ~ChronySockSenderTest() override {
        closeDaemon();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Binds the daemon's end; a path left behind by an earlier one is
    // replaced, as chronyd does at its start.
    void bindDaemon() {
        closeDaemon();
        ::unlink(path_.c_str());
        daemon_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(daemon_, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::bind(daemon_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    }
    // Closes it and leaves the path, as a chronyd that died does.
    void closeDaemon() {
        if (daemon_ >= 0) ::close(daemon_);
        daemon_ = -1;
    }
    // The next datagram, its length in len; fails the test when none waits.
    ChronySockSample receive(ssize_t& len) {
        ChronySockSample s{};
        unsigned char buf[256];
        len = ::recv(daemon_, buf, sizeof buf, MSG_DONTWAIT);
        EXPECT_GE(len, 0) << std::strerror(errno);
        if (len > 0) std::memcpy(&s, buf, std::min<std::size_t>(sizeof s, static_cast<std::size_t>(len)));
        return s;
    }

    fs::path dir_;
    std::string path_;
    int daemon_ = -1;
};

TEST_F(ChronySockSenderTest, SendsEachSampleAsOneDatagramOfTheSampleSize) {
    bindDaemon();
    ChronySockSender sender(path_);
    sender.send({1'700'000'000'123'456, 0.250, LeapWarning::none});
    sender.send({1'700'000'001'123'456, 0.2501, LeapWarning::insertSecond});

    ssize_t len = 0;
    ChronySockSample first = receive(len);
    EXPECT_EQ(len, static_cast<ssize_t>(sizeof(ChronySockSample)));
    EXPECT_EQ(first.tv.tv_sec, 1'700'000'000);
    EXPECT_EQ(first.tv.tv_usec, 123'456);
    EXPECT_EQ(first.offset, 0.250);
    EXPECT_EQ(first.magic, kChronySockMagic);
    ChronySockSample second = receive(len);
    EXPECT_EQ(second.tv.tv_sec, 1'700'000'001);
    EXPECT_EQ(second.leap, 1);
}

TEST_F(ChronySockSenderTest, ReachesADaemonThatRestartedBetweenTwoSamples) {
    bindDaemon();
    ChronySockSender sender(path_);
    sender.send({1'000'000, 0.1, LeapWarning::none});
    bindDaemon();  // a new chronyd at the same path
    sender.send({2'000'000, 0.2, LeapWarning::none});
    ssize_t len = 0;
    EXPECT_EQ(receive(len).offset, 0.2);
}

// Each target nobody could read is refused when the sender is made, which
// is before the run dials.
TEST_F(ChronySockSenderTest, RefusesATargetNobodyReadsWhenItIsMade) {
    enum class Target { Nothing, StaleSocket, RegularFile, StreamSocket };
    struct Case {
        const char* what;
        Target target;
        const char* reason;
    };
    const Case cases[] = {
        {"no socket at the path", Target::Nothing, "No such file or directory"},
        {"a socket left by a chronyd that stopped", Target::StaleSocket, "Connection refused"},
        {"a regular file", Target::RegularFile, "not a socket"},
        {"a stream socket", Target::StreamSocket, "not a datagram socket"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        closeDaemon();
        ::unlink(path_.c_str());
        int stream = -1;
        switch (c.target) {
        case Target::Nothing: break;
        case Target::StaleSocket:
            bindDaemon();
            closeDaemon();
            break;
        case Target::RegularFile: std::ofstream(path_) << "x"; break;
        case Target::StreamSocket: {
            stream = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
            ASSERT_EQ(::bind(stream, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
            ASSERT_EQ(::listen(stream, 1), 0);
            break;
        }
        }
        const RuntimeError e = testing::errorOf([&] { ChronySockSender sender(path_); });
        if (stream >= 0) ::close(stream);
        EXPECT_EQ(e.cause(), "chronyd not listening on " + path_ + ": " + c.reason);
        EXPECT_EQ(e.number(), kDeviceUnavailable);
    }
}

// A chronyd that exits, or one that no longer empties its queue, is found
// at the first sample it does not take.
TEST_F(ChronySockSenderTest, ADaemonThatStopsReadingIsFoundAtTheFirstFailedSend) {
    for (bool exits : {true, false}) {
        SCOPED_TRACE(exits ? "chronyd exits" : "chronyd stops reading");
        bindDaemon();
        ChronySockSender sender(path_);
        sender.send({1'000'000, 0.25, LeapWarning::none});
        if (exits) closeDaemon();
        const RuntimeError e = testing::errorOf([&] {
            for (int i = 0; i < 100000; ++i) sender.send({i * 1'000'000LL, 0.25, LeapWarning::none});
        });
        EXPECT_EQ(e.cause(), "chronyd stopped reading at " + path_);
    }
}

TEST(ChronySockSender, RefusesAPathTooLongForASocketAddress) {
    const std::string path = "/tmp/" + std::string(200, 'x');
    const RuntimeError e = testing::errorOf([&] { ChronySockSender sender(path); });
    EXPECT_EQ(e.cause(), "chronyd not listening on " + path + ": File name too long");
}

}  // namespace
}  // namespace synclok
