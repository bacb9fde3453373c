// A call that stays on the line for several marks.
//
// After the accepted time line the service goes on sending a mark and the
// next time line every second. Each mark whose time line came through
// intact gives one sample: the true time at the mark against the computer
// clock at that moment. A mark whose line names a second that does not
// follow the run of marks by the time that passed is dropped, as is one
// whose line was damaged.
//
// NIST's time line ends in its own mark, so every intact line is a mark,
// the accepted one the first. Its marks are of one kind in a run, measured
// ("#") or at the default advance ("*"): one of the other kind would pull
// the median by the difference of the two. A run that began on the default
// advance starts again on the first measured mark.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/byte_time.h"
#include "service/nist_line.h"
#include "timeset/mark_arrival.h"
#include "timeset/mark_samples.h"
#include "timeset/setting_moment.h"
#include "timeset/time_set.h"

namespace synclok {

enum class MarksEnd { Complete, Silence, Esc };

struct MarkRun {
    std::vector<MarkSample> samples;
    MarksEnd end = MarksEnd::Complete;
    // NIST's: the line of the last mark taken, for the report; its mark
    // says whether the run's marks were measured.
    std::optional<NistTimeCode> lastNist;
};

// The mark's delays on the call in progress: the line parameters it asked
// for, the speed the modem connected at, the delay the user entered, and
// the lag the service publishes for its mark.
MarkDelays markDelaysOf(TimeSetCall c);

// The sample of the mark whose time line named namedUtc and whose byte was
// read at markRead: the true time now, from the mark's moment, against the
// computer clock now. The one place a mark's true time is worked out.
MarkSample sampleAtMark(TimeSetCall c, std::int64_t namedUtc, const ByteTime& markRead);
// The same, for a mark read pastSecondMicros after the second it stands for.
MarkSample sampleAtMark(TimeSetCall c, std::int64_t namedUtc, std::int64_t pastSecondMicros,
                        const ByteTime& markRead);

// The time of one character between bytes sent back to back, as they reach
// the port: at the port's speed, since an error-correcting modem passes
// them on in blocks at that speed; at the line's slower speed (the CONNECT
// speed) when the set-up string turns error correction off (&Q0, &M0, \N0
// or \N1), since the modem then passes each byte on as it comes off the line.
std::int64_t burstCharacterMicros(TimeSetCall c);

// The arrival of the mark at stamps[mark], stamps those of the bytes sent
// back to back with it: a stamp that says when it was in; found gets the
// bounds and the flags.
ByteTime markArrivalIn(TimeSetCall c, const std::vector<ByteTime>& stamps, std::size_t mark, MarkArrival& found);
// The same for a sample, whose flags it sets.
ByteTime markArrivalIn(TimeSetCall c, const std::vector<ByteTime>& stamps, std::size_t mark, MarkSample& flags);
// A single mark's note for the report when its read was late ("" when it
// was not): put back by the bytes behind it, or how slow the set may be.
std::string lateMarkNote(const ByteTime& read, const MarkArrival& found);

// How far past the second a NIST line names its time was when the line's
// mark was read, on the call in progress.
std::int64_t nistMarkPast(TimeSetCall c, const NistTimeCode& code);

// Reads marks from the one that follows the accepted line (which named
// acceptedNamedUtc) until wanted samples are taken, the line goes quiet or
// Esc. onSample sees each sample as it is taken (a feed hands it on at
// once) and may throw to end the run of marks.
MarkRun takeMarks(TimeSetCall c, std::int64_t acceptedNamedUtc, int wanted,
                  const std::function<void(const MarkSample&)>& onSample);
// The same on NIST's line, from the accepted line's own mark (read as the
// call's timeLineLastByte) on.
MarkRun takeNistMarks(TimeSetCall c, const NistTimeCode& accepted, int wanted,
                      const std::function<void(const MarkSample&)>& onSample);

}  // namespace synclok
