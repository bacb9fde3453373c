// Handing a run's samples to the time daemons once they are confirmed.
//
// A daemon takes what it is given: a sample sent at once is a sample no
// later mark can take back. So a sample is held until it is confirmed, that
// is, until two marks after it agree with it (mark_consensus.h), and at the
// end of the run the final judgement confirms the rest of its group and
// drops every other held sample. Samples go out in mark order; one that a
// later confirmed sample overtook is dropped, as is one grown too old for
// the daemon to take: chronyd refuses a reference-clock sample older than
// 2^(poll+1) seconds, 8 s with the poll 2 our configuration ships. A feed
// with one slot (the SHM segment) gets its samples at least a second
// apart, so that none overwrites the last before the daemon read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/clock_peers.h"
#include "timeset/mark_samples.h"

namespace synclok {

// The oldest sample a daemon is handed, after its moment.
inline constexpr std::int64_t kOldestSampleMicros = 8'000'000;

class SampleRelease {
public:
    explicit SampleRelease(std::span<ReferenceFeed* const> feeds);

    // Sees the run's marks so far (new ones at the end; a mark's sample is
    // made the first time it is seen, so a later shift of the run's marks
    // does not move it) at computer-clock UTC now, and sends what is due.
    // Returns when it next wants to send, when a confirmed sample waits for
    // a feed's spacing. Throws RuntimeError from a feed.
    std::optional<std::int64_t> update(std::span<const MarkSample> marks, std::int64_t now);
    // The run is judged: the marks of members are confirmed, every other
    // held sample is dropped. update() then sends the rest.
    void settle(const std::vector<std::size_t>& members);
    // Nothing held is ever sent.
    void dropHeld();

    // Samples sent to feed f, and how many of those are not among members.
    int sent(std::size_t f) const { return static_cast<int>(feeds_[f].sentMarks.size()); }
    int sentOutside(std::size_t f, const std::vector<std::size_t>& members) const;

private:
    struct FeedState {
        ReferenceFeed* feed = nullptr;
        std::size_t next = 0;  // the first mark not yet sent or dropped
        std::optional<std::int64_t> lastSentAt;
        std::vector<std::size_t> sentMarks;
    };
    bool confirmed(std::size_t i) const;
    bool overtaken(std::size_t i) const;
    std::optional<std::int64_t> release(FeedState& f, std::span<const MarkSample> marks, std::int64_t now);

    std::vector<FeedState> feeds_;
    std::vector<ReferenceSample> samples_;  // one per mark seen
    std::vector<bool> confirmed_;
    bool settled_ = false;
    bool dropped_ = false;
};

}  // namespace synclok
