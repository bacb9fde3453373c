// The agreeing samples, in order, spaced, and none too old.
#include "timeset/sample_release.h"

namespace synclok {

SampleRelease::SampleRelease(std::span<ReferenceFeed* const> feeds, std::span<const MarkSample> marks,
                             const std::vector<std::size_t>& members) {
    for (ReferenceFeed* f : feeds) {
        FeedState s;
        s.feed = f;
        feeds_.push_back(s);
    }
    for (std::size_t i : members) {
        const MarkSample& m = marks[i];
        samples_.push_back({m.computerMicros, static_cast<double>(m.offsetMicros()) / 1e6,
                            static_cast<LeapWarning>(m.leapWarning)});
    }
}

std::optional<std::int64_t> SampleRelease::update(std::int64_t now) {
    std::optional<std::int64_t> wanted;
    for (FeedState& f : feeds_) {
        const std::int64_t spacing = f.feed->leastSpacingMicros();
        for (; f.next < samples_.size(); ++f.next) {
            const ReferenceSample& s = samples_[f.next];
            if (now - s.systemMicros > kOldestSampleMicros) {
                ++f.tooOld;
                continue;
            }
            if (f.lastSentAt && now - *f.lastSentAt < spacing) {
                const std::int64_t at = *f.lastSentAt + spacing;
                if (!wanted || at < *wanted) wanted = at;
                break;
            }
            f.feed->send(s);
            f.lastSentAt = now;
            ++f.sent;
        }
    }
    return wanted;
}

}  // namespace synclok
