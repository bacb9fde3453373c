// A call that stays on the line for several marks.
//
// After the accepted time line the service goes on sending a mark and the
// next time line every second. Each mark whose time line came through
// intact gives one sample: the true time at the mark against the computer
// clock at that moment. A mark whose line was damaged is lost; every other
// is kept, whatever second it names, and judged with the rest
// (mark_consensus.h), so no mark decides which of the others count.
//
// Where the mark is comes from the line's TimeCode. A mark on the line
// after the time line stands for the second that line named. A mark that
// ends the time line itself, or the boundary after its CR, makes every
// intact line a mark, the accepted one the first. Such marks are measured
// or assumed, and the run counts towards its number only marks of the kind
// its result will come from: once a measured one arrives, the run reads on
// for as many measured ones. On a service that measures the line from the
// caller's echoes, a measured mark before this call echoed any mark cannot
// have been measured on this line and counts as assumed. A line that names
// an inserted leap second (23:59:60) gives no mark; the run notes where it
// came when the call's earlier lines announced it.
//
// A mark on the line after the time line belongs to that line only within
// the service's relation between them (Service::markClosesLine).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/byte_time.h"
#include "service/time_code.h"
#include "timeset/mark_arrival.h"
#include "timeset/mark_samples.h"
#include "timeset/setting_moment.h"
#include "timeset/time_set.h"

namespace synclok {

// CallOver: the call reached its service's limit; the marks taken are judged.
enum class MarksEnd { Complete, Silence, Esc, CarrierLost, CallOver };

struct MarkRun {
    std::vector<MarkSample> samples;
    MarksEnd end = MarksEnd::Complete;
    // The code of the last mark taken of the kind the result comes from,
    // for the report; it says whether they were measured.
    std::optional<TimeCode> lastCode;
    // Marks of the kind the result comes from.
    int taken() const;
    // Marks that closed no time line by their service's relation, and time
    // lines that no mark closed, skipped.
    int unpaired = 0;
    // The run read an announced leap second's line (23:59:60) before the
    // sample of this index.
    std::optional<std::size_t> leapSecondBefore = std::nullopt;
    // The intact time lines of a run whose marks come on lines of their
    // own named seconds out of step with their arrivals (mark_consensus.h).
    bool linesOutOfStep = false;
};

// The sample of the mark whose time line named namedUtc and whose byte was
// read at markRead, pastSecondMicros after the second it stands for: the
// true time now, from the mark's moment, against the computer clock now.
// The one place a mark's true time is worked out.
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

// The accepted time line's bytes up to its own mark, the mark last: up to
// its last character before the carriage return when the mark ends the
// line, up to the carriage return when the mark is the boundary after it;
// the mark's stamp alone when they are not the last the channel took.
std::vector<ByteTime> acceptedLineBurst(TimeSetCall c);

// How far past the second a line names its time was when the line's mark
// was read, on the call in progress: the delays the mark had on its way
// that its code does not make up for, and the service's published lag.
std::int64_t markPastMicros(TimeSetCall c, const TimeCode& code);

// The line just read as this call can take it: on a service that measures
// from the caller's echoes, a measured mark before any mark of the call was
// echoed (its own echo aside) is an assumed one.
TimeCode asMeasuredOnThisCall(TimeSetCall c, TimeCode code);

// The UTC instant a line names, in microseconds since the epoch.
std::int64_t namedUtcMicros(const TimeCode& code);

// Whether the mark line whose mark was read at markRead closes the accepted
// time line (a mark on the line after the time line), by the service's
// relation between a line and its mark.
bool markClosesAcceptedLine(TimeSetCall c, const ByteTime& markRead);

// Reads marks until wanted samples are taken, the line goes quiet or Esc:
// from the accepted line's own mark (read as the call's timeLineLastByte)
// when the mark is on the time line, else from the one that follows it.
MarkRun takeMarks(TimeSetCall c, const TimeCode& accepted, int wanted);

}  // namespace synclok
