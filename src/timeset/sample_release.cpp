// Held samples, confirmed, in order and spaced.
#include "timeset/sample_release.h"

#include <algorithm>
#include <utility>

#include "timeset/mark_consensus.h"

namespace synclok {

SampleRelease::SampleRelease(std::span<ReferenceFeed* const> feeds) {
    for (ReferenceFeed* f : feeds) {
        FeedState s;
        s.feed = f;
        feeds_.push_back(std::move(s));
    }
}

std::optional<std::int64_t> SampleRelease::update(std::span<const MarkSample> marks, std::int64_t now) {
    while (samples_.size() < marks.size()) {
        const MarkSample& m = marks[samples_.size()];
        samples_.push_back({m.computerMicros, static_cast<double>(m.offsetMicros()) / 1e6,
                            static_cast<LeapWarning>(m.leapWarning)});
        confirmed_.push_back(false);
    }
    // Once confirmed a sample stays so: its two witnesses do not go away.
    if (!settled_)
        for (std::size_t i = 0; i < marks.size(); ++i)
            if (!confirmed_[i]) confirmed_[i] = confirmedSoFar(marks, i);
    std::optional<std::int64_t> wanted;
    for (FeedState& f : feeds_) {
        const std::optional<std::int64_t> at = release(f, marks, now);
        if (at && (!wanted || *at < *wanted)) wanted = at;
    }
    return wanted;
}

void SampleRelease::settle(const std::vector<std::size_t>& members) {
    settled_ = true;
    std::fill(confirmed_.begin(), confirmed_.end(), false);
    for (std::size_t i : members)
        if (i < confirmed_.size()) confirmed_[i] = true;
}

void SampleRelease::dropHeld() { dropped_ = true; }

int SampleRelease::sentOutside(std::size_t f, const std::vector<std::size_t>& members) const {
    int n = 0;
    for (std::size_t i : feeds_[f].sentMarks)
        if (std::find(members.begin(), members.end(), i) == members.end()) ++n;
    return n;
}

bool SampleRelease::confirmed(std::size_t i) const { return confirmed_[i]; }

bool SampleRelease::overtaken(std::size_t i) const {
    return settled_ || std::find(confirmed_.begin() + static_cast<std::ptrdiff_t>(i) + 1, confirmed_.end(), true) !=
                           confirmed_.end();
}

std::optional<std::int64_t> SampleRelease::release(FeedState& f, std::span<const MarkSample> marks,
                                                   std::int64_t now) {
    if (dropped_) return std::nullopt;
    const std::int64_t spacing = f.feed->leastSpacingMicros();
    for (; f.next < samples_.size(); ++f.next) {
        const std::size_t i = f.next;
        if (now - marks[i].computerMicros > kOldestSampleMicros) continue;
        if (!confirmed(i)) {
            if (overtaken(i)) continue;
            return std::nullopt;  // its witnesses may yet come
        }
        if (f.lastSentAt && now - *f.lastSentAt < spacing) return *f.lastSentAt + spacing;
        f.feed->send(samples_[i]);
        f.lastSentAt = now;
        f.sentMarks.push_back(i);
    }
    return std::nullopt;
}

}  // namespace synclok
