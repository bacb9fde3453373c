// A call that stays on the line for several marks.
//
// After the accepted time line the service goes on sending a mark and the
// next time line every second. Each mark whose time line came through
// intact gives one sample: the true time at the mark against the computer
// clock at that moment. A mark whose line names a second that does not
// follow the run of marks by the time that passed is dropped, as is one
// whose line was damaged.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/byte_time.h"
#include "timeset/mark_samples.h"
#include "timeset/setting_moment.h"
#include "timeset/time_set.h"

namespace synclok {

enum class MarksEnd { Complete, Silence, Esc };

struct MarkRun {
    std::vector<MarkSample> samples;
    MarksEnd end = MarksEnd::Complete;
};

// The mark's delays on the call in progress: the line parameters it asked
// for, the speed the modem connected at, the delay the user entered, and
// the lag the service publishes for its mark.
MarkDelays markDelaysOf(TimeSetCall c);

// The sample of the mark whose time line named namedUtc and whose byte was
// read at markRead: the true time now, from the mark's moment, against the
// computer clock now. The one place a mark's true time is worked out.
MarkSample sampleAtMark(TimeSetCall c, std::int64_t namedUtc, const ByteTime& markRead);

// Reads marks from the one that follows the accepted line (which named
// acceptedNamedUtc) until wanted samples are taken, the line goes quiet or
// Esc. onSample sees each sample as it is taken (a feed hands it on at
// once) and may throw to end the run of marks.
MarkRun takeMarks(TimeSetCall c, std::int64_t acceptedNamedUtc, int wanted,
                  const std::function<void(const MarkSample&)>& onSample);

}  // namespace synclok
