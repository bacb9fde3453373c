// What the feeds get once a run is judged: the members' samples only, in
// mark order, spaced as a feed needs, and none older than a daemon takes;
// those are counted instead.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/regex.h"
#include "timeset/sample_release.h"

namespace synclok {
namespace {

constexpr std::int64_t kSecond = 1'000'000;

// Keeps the moment of each sample and when it was sent.
class ClockedFeed final : public ReferenceFeed {
public:
    ClockedFeed(const std::int64_t& now, std::int64_t spacing) : now_(now), spacing_(spacing) {}
    std::string name() const override { return "test feed"; }
    std::int64_t leastSpacingMicros() const override { return spacing_; }
    std::vector<std::int64_t> moments, sentAt;

protected:
    void deliver(const ReferenceSample& s) override {
        moments.push_back(s.systemMicros);
        sentAt.push_back(now_);
    }

private:
    const std::int64_t& now_;
    std::int64_t spacing_;
};

TEST(SampleRelease, SendsTheMembersInOrderSpacedAndNoneTooOld) {
    const struct {
        const char* name;
        std::vector<std::int64_t> marks;  // each mark's moment on the computer clock
        std::vector<std::size_t> members;
        std::int64_t verdictAt, spacing;
        std::vector<std::int64_t> sent, sentAt;  // moments sent, and when
        int tooOld;
    } cases[] = {
        {"a socket takes them all at once", {0, kSecond, 2 * kSecond}, {0, 1, 2}, 3 * kSecond, 0,
         {0, kSecond, 2 * kSecond}, {3 * kSecond, 3 * kSecond, 3 * kSecond}, 0},
        {"one slot, a second apart", {0, kSecond, 2 * kSecond}, {0, 1, 2}, 3 * kSecond, kSecond,
         {0, kSecond, 2 * kSecond}, {3 * kSecond, 4 * kSecond, 5 * kSecond}, 0},
        {"only the members", {0, kSecond, 2 * kSecond, 3 * kSecond}, {1, 3}, 4 * kSecond, kSecond,
         {kSecond, 3 * kSecond}, {4 * kSecond, 5 * kSecond}, 0},
        {"the first too old at the verdict", {0, kSecond, 2 * kSecond}, {0, 1, 2}, kOldestSampleMicros + 1, 0,
         {kSecond, 2 * kSecond}, {kOldestSampleMicros + 1, kOldestSampleMicros + 1}, 1},
        {"just old enough", {0}, {0}, kOldestSampleMicros, 0, {0}, {kOldestSampleMicros}, 0},
        // Close marks: waiting for the slot ages them past the limit.
        {"grown too old waiting for the slot", {0, kSecond / 10, kSecond / 5}, {0, 1, 2},
         kOldestSampleMicros - kSecond / 10, kSecond, {0}, {kOldestSampleMicros - kSecond / 10}, 2},
        {"no members", {0, kSecond}, {}, 2 * kSecond, kSecond, {}, {}, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<MarkSample> marks;
        for (std::int64_t m : k.marks) marks.push_back({.trueMicros = m + 250'000, .computerMicros = m});
        std::int64_t now = k.verdictAt;
        ClockedFeed feed(now, k.spacing);
        ReferenceFeed* feeds[] = {&feed};
        SampleRelease release(feeds, marks, k.members);
        for (int guard = 0; guard < 100; ++guard) {
            const std::optional<std::int64_t> next = release.update(now);
            if (!next) break;
            ASSERT_GT(*next, now);
            now = *next;
        }
        EXPECT_EQ(feed.moments, k.sent);
        EXPECT_EQ(feed.sentAt, k.sentAt);
        EXPECT_EQ(release.sent(0), static_cast<int>(k.sent.size()));
        EXPECT_EQ(release.tooOld(0), k.tooOld);
    }
}

std::string shipped(const char* name) {
    std::ifstream in(std::filesystem::path(SYNCLOK_SOURCE_DIR) / "dist" / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// chronyd takes a sample no older than 2^(poll+1) s: the shipped poll is
// the limit the release keeps to, and it holds the feeding unit's longest
// run, 3N+10 lines at a line a second and, through SHM, a second for each
// of the N-1 samples sent before the last.
TEST(SampleRelease, TheShippedPollHoldsTheFeedingUnitsLongestRun) {
    std::smatch m;
    const std::string conf = shipped("chrony-synclok.conf");
    ASSERT_TRUE(std::regex_search(conf, m, std::regex(R"(\nrefclock SOCK \S+ .*\bpoll (\d+)\b)"))) << conf;
    const int poll = std::stoi(m[1]);
    EXPECT_EQ((std::int64_t{1} << (poll + 1)) * kSecond, kOldestSampleMicros);
    const std::string unit = shipped("synclok-chrony.service");
    ASSERT_TRUE(std::regex_search(unit, m, std::regex(R"(\nExecStart=.* --samples=(\d+)\b)"))) << unit;
    const int n = std::stoi(m[1]);
    EXPECT_LE((3 * n + 10 + n - 1) * kSecond, kOldestSampleMicros) << n << " marks";
}

}  // namespace
}  // namespace synclok
