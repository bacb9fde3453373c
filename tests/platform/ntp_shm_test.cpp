// The NTP SHM feed: the segment's layout as the daemons read it, and the
// writer against a segment the test creates under a private key, as the
// daemon would create its own.
#include "platform/ntp_shm.h"

#include <gtest/gtest.h>

#include "support/error_of.h"

#include <cstddef>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include "platform/runtime_error.h"

namespace synclok {
namespace {

// struct shmTime on an LP64 Linux: time_t is 8 bytes, aligned.
TEST(NtpShmLayout, MatchesTheDaemonsOnThisPlatform) {
    if (sizeof(long) != 8 || sizeof(time_t) != 8) GTEST_SKIP() << "the published layout is the LP64 one";
    EXPECT_EQ(sizeof(NtpShmTime), 96u);
    EXPECT_EQ(offsetof(NtpShmTime, mode), 0u);
    EXPECT_EQ(offsetof(NtpShmTime, count), 4u);
    EXPECT_EQ(offsetof(NtpShmTime, clockTimeStampSec), 8u);
    EXPECT_EQ(offsetof(NtpShmTime, clockTimeStampUSec), 16u);
    EXPECT_EQ(offsetof(NtpShmTime, receiveTimeStampSec), 24u);
    EXPECT_EQ(offsetof(NtpShmTime, receiveTimeStampUSec), 32u);
    EXPECT_EQ(offsetof(NtpShmTime, leap), 36u);
    EXPECT_EQ(offsetof(NtpShmTime, precision), 40u);
    EXPECT_EQ(offsetof(NtpShmTime, nsamples), 44u);
    EXPECT_EQ(offsetof(NtpShmTime, valid), 48u);
    EXPECT_EQ(offsetof(NtpShmTime, clockTimeStampNSec), 52u);
    EXPECT_EQ(offsetof(NtpShmTime, receiveTimeStampNSec), 56u);
    EXPECT_EQ(offsetof(NtpShmTime, dummy), 60u);
}

TEST(NtpShmStampsOf, ClockIsSystemTimePlusOffsetAndReceiveIsSystemTime) {
    struct Case {
        const char* what;
        std::int64_t systemMicros;
        double offset;
        long long clockSec;
        int clockUSec;
        unsigned clockNSec;
        long long receiveSec;
        int receiveUSec;
    };
    const Case cases[] = {
        {"true time ahead", 1'700'000'000'100'000, 0.250, 1'700'000'000, 350'000, 350'000'000, 1'700'000'000,
         100'000},
        {"true time behind, across the second", 1'700'000'000'100'000, -0.250, 1'699'999'999, 850'000,
         850'000'000, 1'700'000'000, 100'000},
        {"nanoseconds of the offset kept", 1'700'000'000'000'001, 0.000000250, 1'700'000'000, 1, 1'250,
         1'700'000'000, 1},
        {"whole seconds", 1'700'000'000'000'000, 3600.0, 1'700'003'600, 0, 0, 1'700'000'000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NtpShmStamps s = ntpShmStampsOf({c.systemMicros, c.offset, LeapWarning::none});
        EXPECT_EQ(s.clockSec, c.clockSec);
        EXPECT_EQ(s.clockUSec, c.clockUSec);
        EXPECT_EQ(s.clockNSec, c.clockNSec);
        EXPECT_EQ(s.receiveSec, c.receiveSec);
        EXPECT_EQ(s.receiveUSec, c.receiveUSec);
        EXPECT_EQ(s.receiveNSec, static_cast<unsigned>(c.receiveUSec) * 1000u);
        // The daemons take the nanoseconds only when they agree with the
        // microseconds.
        EXPECT_EQ(s.clockNSec / 1000, static_cast<unsigned>(s.clockUSec));
    }
}

bool segmentExists(key_t key) { return ::shmget(key, 0, 0) >= 0; }

// A key no segment uses.
key_t freeKey(key_t from) {
    for (key_t k = from; k < from + 4096; ++k) {
        if (!segmentExists(k)) return k;
    }
    return from;
}

// A segment as a daemon creates it, removed at the end.
class NtpShmWriterTest : public ::testing::Test {
protected:
    // Under the first key from `from` that is free; IPC_EXCL keeps a
    // parallel test's segment out of it.
    void create(std::size_t size, key_t from, key_t to) {
        for (key_t k = from; k < to && id_ < 0; ++k) {
            id_ = ::shmget(k, size, IPC_CREAT | IPC_EXCL | 0600);
            key_ = k;
        }
        ASSERT_GE(id_, 0) << std::strerror(errno);
        void* p = ::shmat(id_, nullptr, 0);
        ASSERT_NE(p, reinterpret_cast<void*>(-1));
        seg_ = static_cast<NtpShmTime*>(p);
    }
    // A private key of this process's own.
    void create(std::size_t size = sizeof(NtpShmTime)) {
        const key_t from = 0x53590000 + static_cast<key_t>(::getpid() % 4096) * 16;
        create(size, from, from + 4096);
    }
    ~NtpShmWriterTest() override {
        if (seg_) ::shmdt(seg_);
        if (id_ >= 0) ::shmctl(id_, IPC_RMID, nullptr);
    }

    key_t key_ = 0;
    int id_ = -1;
    NtpShmTime* seg_ = nullptr;
};

TEST_F(NtpShmWriterTest, WritesAModeOneSampleAndMarksItValid) {
    create();
    seg_->count = 41;
    NtpShmWriter writer(3, key_);
    writer.write({1'700'000'000'100'000, 0.250, LeapWarning::insertSecond});

    EXPECT_EQ(seg_->mode, 1);
    EXPECT_EQ(seg_->valid, 1);
    // Bumped before and after the fields: a reader that saw the first bump
    // and not the second knows its copy is torn.
    EXPECT_EQ(seg_->count, 43);
    EXPECT_EQ(seg_->clockTimeStampSec, 1'700'000'000);
    EXPECT_EQ(seg_->clockTimeStampUSec, 350'000);
    EXPECT_EQ(seg_->clockTimeStampNSec, 350'000'000u);
    EXPECT_EQ(seg_->receiveTimeStampSec, 1'700'000'000);
    EXPECT_EQ(seg_->receiveTimeStampUSec, 100'000);
    EXPECT_EQ(seg_->receiveTimeStampNSec, 100'000'000u);
    EXPECT_EQ(seg_->leap, 1);
    EXPECT_EQ(seg_->precision, -10);

    // The daemon takes the sample and clears valid; the next one sets it again.
    seg_->valid = 0;
    writer.write({1'700'000'001'100'000, 0.250, LeapWarning::none});
    EXPECT_EQ(seg_->valid, 1);
    EXPECT_EQ(seg_->count, 45);
    EXPECT_EQ(seg_->receiveTimeStampSec, 1'700'000'001);
    EXPECT_EQ(seg_->leap, 0);
}

TEST_F(NtpShmWriterTest, FindsAUnitsSegmentUnderTheNtpKey) {
    // A unit far above those daemons are configured with.
    create(sizeof(NtpShmTime), kNtpShmKeyBase + 200, kNtpShmKeyBase + 400);
    const int unit = static_cast<int>(key_ - 0x4e545030);
    NtpShmWriter writer(unit);
    writer.write({5'000'000, -0.5, LeapWarning::none});
    EXPECT_EQ(seg_->clockTimeStampSec, 4);
    EXPECT_EQ(seg_->clockTimeStampUSec, 500'000);
}

TEST(NtpShmWriter, NeverCreatesAMissingSegmentAndSaysWhichUnitIsMissing) {
    const key_t key = freeKey(0x53598000);
    const RuntimeError e = testing::errorOf([&] { NtpShmWriter writer(7, key); });
    char keyText[16];
    std::snprintf(keyText, sizeof keyText, "0x%08x", static_cast<unsigned>(key));
    EXPECT_EQ(e.cause(), std::string("no SHM segment for unit 7 (key ") + keyText +
                             "): is chronyd running with refclock SHM 7?");
    EXPECT_EQ(e.number(), kDeviceUnavailable);
    EXPECT_FALSE(segmentExists(key));
}

TEST_F(NtpShmWriterTest, RefusesASegmentNoDaemonHasAttached) {
    create();
    ::shmdt(seg_);  // the daemon that made it has gone
    seg_ = nullptr;
    const RuntimeError e = testing::errorOf([&] { NtpShmWriter writer(5, key_); });
    char keyText[16];
    std::snprintf(keyText, sizeof keyText, "0x%08x", static_cast<unsigned>(key_));
    EXPECT_EQ(e.cause(), std::string("no daemon has attached the SHM segment for unit 5 (key ") + keyText +
                             "): is chronyd running with refclock SHM 5?");
    EXPECT_EQ(e.number(), kDeviceUnavailable);
}

// A segment removed, or left by its daemon, while samples go in: the next
// sample is refused and not written.
TEST_F(NtpShmWriterTest, ASegmentRemovedOrLeftDuringTheRunIsFoundAtTheNextSample) {
    struct Case {
        const char* what;
        bool remove;
        const char* cause;
    };
    const Case cases[] = {
        {"removed", true, "the SHM segment for unit 6 (key %s) was removed"},
        {"left by its daemon", false, "the daemon left the SHM segment for unit 6 (key %s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        create();
        NtpShmWriter writer(6, key_);
        writer.write({1'700'000'000'100'000, 0.250, LeapWarning::none});
        EXPECT_EQ(seg_->count, 2);
        if (c.remove) {
            ASSERT_EQ(::shmctl(id_, IPC_RMID, nullptr), 0);
        } else {
            ::shmdt(seg_);
            seg_ = nullptr;
        }
        const RuntimeError e =
            testing::errorOf([&] { writer.write({1'700'000'001'100'000, 0.250, LeapWarning::none}); });
        char keyText[16], cause[128];
        std::snprintf(keyText, sizeof keyText, "0x%08x", static_cast<unsigned>(key_));
        std::snprintf(cause, sizeof cause, c.cause, keyText);
        EXPECT_EQ(e.cause(), cause);
        if (seg_) {
            EXPECT_EQ(seg_->count, 2);  // nothing written for nobody
            ::shmdt(seg_);
            seg_ = nullptr;
        }
        ::shmctl(id_, IPC_RMID, nullptr);
        id_ = -1;
    }
}

TEST_F(NtpShmWriterTest, RefusesASegmentTooSmallForASample) {
    create(16);
    const RuntimeError e = testing::errorOf([&] { NtpShmWriter writer(4, key_); });
    EXPECT_NE(e.cause().find("is smaller than an NTP sample: Invalid argument"), std::string::npos) << e.cause();
}

}  // namespace
}  // namespace synclok
