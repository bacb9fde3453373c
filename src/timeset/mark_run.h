// A call that stays on the line for several marks.
//
// After the accepted time line the service goes on sending a mark and the
// next time line every second. Each mark whose time line came through
// intact gives one sample: the true time at the mark against the computer
// clock at that moment. A mark whose line was damaged is lost; every other
// is kept, whatever second it names, and judged with the rest
// (mark_consensus.h), so no mark decides which of the others count.
//
// NIST's time line ends in its own mark, so every intact line is a mark,
// the accepted one the first. Its marks are measured ("#") or at the
// default advance ("*"), and the run counts towards its number only marks
// of the kind its result will come from: once a measured one arrives, the
// run reads on for as many measured ones. A "#" before this call echoed
// any mark cannot have been measured on this line and counts as "*".
// NIST names an inserted leap second (23:59:60): the run counts it by
// moving the marks before it a second back, into the time after it.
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

enum class MarksEnd { Complete, Silence, Esc, CarrierLost };

struct MarkRun {
    std::vector<MarkSample> samples;
    MarksEnd end = MarksEnd::Complete;
    // NIST's: the line of the last mark taken of the kind the result comes
    // from, for the report; its mark says whether they were measured.
    std::optional<NistTimeCode> lastNist;
    // Marks of the kind the result comes from.
    int taken() const;
};

// Called with the run's marks after each new one (a feed hands on what is
// confirmed); may throw to end the run of marks.
using OnMarks = std::function<void(const std::vector<MarkSample>&)>;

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

// The accepted time line's bytes up to its own mark (its last before the
// carriage return), when they are the last the channel took; else that
// mark's stamp alone.
std::vector<ByteTime> acceptedLineBurst(TimeSetCall c);

// How far past the second a NIST line names its time was when the line's
// mark was read, on the call in progress.
std::int64_t nistMarkPast(TimeSetCall c, const NistTimeCode& code);

// The NIST line just read as this call can take it: a "#" before any mark
// of the call was echoed (its own echo aside) is a "*".
NistTimeCode asMeasuredOnThisCall(TimeSetCall c, NistTimeCode code);

// Reads marks from the one that follows the accepted line (which named
// acceptedNamedUtc) until wanted samples are taken, the line goes quiet or
// Esc.
MarkRun takeMarks(TimeSetCall c, std::int64_t acceptedNamedUtc, int wanted, const OnMarks& onMarks);
// The same on NIST's line, from the accepted line's own mark (read as the
// call's timeLineLastByte) on.
MarkRun takeNistMarks(TimeSetCall c, const NistTimeCode& accepted, int wanted, const OnMarks& onMarks);

}  // namespace synclok
