// When the program asks for real-time priority: over the waits for marks,
// every mark it takes and the set at the mark inside, and never past them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/realtime.h"
#include "platform/time_source.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

using testing::SimWorld;

// The world times of each stretch in real time.
class RecordingRealtime final : public Realtime {
public:
    explicit RecordingRealtime(const WorldTime& time) : time_(time) {}
    void enter() override {
        ASSERT_FALSE(in);
        in = true;
        stretches.push_back({time_.nowMicros(), -1});
    }
    void leave() override {
        ASSERT_TRUE(in);
        in = false;
        stretches.back().second = time_.nowMicros();
    }
    bool covers(std::int64_t at) const {
        for (const auto& [from, to] : stretches)
            if (from <= at && at <= to) return true;
        return false;
    }
    bool in = false;
    std::vector<std::pair<std::int64_t, std::int64_t>> stretches;

private:
    const WorldTime& time_;
};

// A daemon's feed that notes, per sample, whether the program was in real time.
class CheckingFeed final : public ReferenceFeed {
public:
    explicit CheckingFeed(const RecordingRealtime& rt) : rt_(rt) {}
    std::string name() const override { return "chronyd at /run/test.sock"; }
    void deliver(const ReferenceSample& s) override {
        inRealtime.push_back(rt_.in);
        moments.push_back(s.systemMicros);
    }
    std::vector<bool> inRealtime;
    std::vector<std::int64_t> moments;  // of the marks, on a computer clock that is the world's

private:
    const RecordingRealtime& rt_;
};

struct MarksCase {
    const char* name;
    const char* service;
    int samples;
    bool markEndsTheLine;  // and is read with the time line, in the framing
};

const MarksCase kMarks[] = {
    {"Naval Observatory", "usno", 4, false},
    {"NIST", "nist", 4, true},
};

// The samples go out after the marks are judged, out of real time: the
// wait for a feed's slot holds no CPU.
TEST(RealtimeForMarks, TheMarksAreTakenInRealTimeAndHandedOnOutOfIt) {
    for (const MarksCase& c : kMarks) {
        SCOPED_TRACE(c.name);
        SimWorld w;
        w.writeScriptFile();
        RecordingRealtime rt(w.time);
        w.realtime = &rt;
        CheckingFeed feed(rt);
        w.peers.feeds = {&feed};
        w.options.chronySock = "/run/test.sock";
        w.options.service = c.service;
        w.options.samples = c.samples;
        EXPECT_EQ(w.run(""), 0);
        EXPECT_EQ(feed.inRealtime, std::vector<bool>(static_cast<std::size_t>(c.samples), false));
        for (std::int64_t m : feed.moments) EXPECT_TRUE(rt.covers(m)) << m;
        EXPECT_FALSE(rt.in);
    }
}

TEST(RealtimeForMarks, ASingleMarkSetIsMadeInRealTimeAndTheReportIsNot) {
    for (const MarksCase& c : kMarks) {
        SCOPED_TRACE(c.name);
        SimWorld w(testing::utcMicros(1991, 6, 15, 15, 30, 0), -2.3);
        w.writeScriptFile();
        RecordingRealtime rt(w.time);
        w.realtime = &rt;
        w.options.service = c.service;
        EXPECT_EQ(w.run("A"), 0);
        ASSERT_GE(w.utc.sets(), 1);
        EXPECT_TRUE(rt.covers(w.utc.lastSetAtWorld())) << w.utc.lastSetAtWorld();
        // NIST's accepted line ends in its mark: it came in real time too.
        // The Naval Observatory's framing has no mark to wait for.
        EXPECT_EQ(rt.covers(w.program->state.call.timeLineLastByte.monotonicMicros), c.markEndsTheLine);
        EXPECT_FALSE(rt.in);
        // Nothing after the set is in real time: not the report, not the end.
        ASSERT_FALSE(rt.stretches.empty());
        EXPECT_LE(rt.stretches.back().second, w.utc.lastSetAtWorld() + 1000);
    }
}

// Esc while the marks come in: the way out leaves real time too.
TEST(RealtimeForMarks, EscDuringTheMarksLeavesRealTime) {
    SimWorld w;
    w.writeScriptFile();
    RecordingRealtime rt(w.time);
    w.realtime = &rt;
    w.options.samples = 20;
    w.keys.when("Today is", "A");
    w.keys.when(" UTC", "\x1b", 2.5);
    w.keys.lookWhen("Today is", [&] { EXPECT_FALSE(rt.in); });
    w.keys.after(0.0, "\x1b");
    EXPECT_EQ(w.run(), 0);
    EXPECT_EQ(w.utc.sets(), 0);
    EXPECT_FALSE(rt.stretches.empty());
    EXPECT_FALSE(rt.in);
}

}  // namespace
}  // namespace synclok
