// Handing a run's samples to the time daemons once the run is judged.
//
// A daemon takes what it is given: a sample sent is a sample no later mark
// can take back, and a run whose later marks outvote it cannot unsend it.
// So nothing goes out before the run's final judgement (mark_consensus.h);
// then the agreeing marks' samples go out, in mark order, and no other.
// A feed with one slot (the SHM segment) gets its samples at least a second
// apart, so that none overwrites the last before the daemon read it.
//
// chronyd refuses a reference-clock sample older than 2^(poll+1) seconds.
// The shipped configuration's poll 6 allows 128 s, which holds the longest
// run the shipped unit makes: 20 marks read from at most 70 lines, a line a
// second, is 70 s from the first mark to the judgement, and the SHM
// segment's spacing adds at most a second for each sample sent before it.
// A sample that would be older than that when its turn comes is not sent,
// and is counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/clock_peers.h"
#include "timeset/mark_samples.h"

namespace synclok {

// The oldest sample a daemon is handed, after its moment: 2^(6+1) s, for
// the poll 6 of the shipped chrony configuration.
inline constexpr std::int64_t kOldestSampleMicros = 128'000'000;

class SampleRelease {
public:
    // The run's verdict: members, indices into marks in mark order, are
    // the samples to send.
    SampleRelease(std::span<ReferenceFeed* const> feeds, std::span<const MarkSample> marks,
                  const std::vector<std::size_t>& members);

    // Sends what is due at computer-clock UTC now, dropping what has grown
    // too old. Returns when it next wants to send (a sample waits for a
    // feed's spacing); nothing when every sample is sent or dropped.
    // Throws RuntimeError from a feed.
    std::optional<std::int64_t> update(std::int64_t now);

    // Samples sent to feed f, and those left unsent as too old for it.
    int sent(std::size_t f) const { return feeds_[f].sent; }
    int tooOld(std::size_t f) const { return feeds_[f].tooOld; }
    // The samples the verdict gave to send to each feed.
    int toSend() const { return static_cast<int>(samples_.size()); }

private:
    struct FeedState {
        ReferenceFeed* feed = nullptr;
        std::size_t next = 0;  // the first sample not yet sent or dropped
        std::optional<std::int64_t> lastSentAt;
        int sent = 0;
        int tooOld = 0;
    };
    std::vector<FeedState> feeds_;
    std::vector<ReferenceSample> samples_;  // the members', in mark order
};

}  // namespace synclok
