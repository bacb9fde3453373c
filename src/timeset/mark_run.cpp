// Reading a run of marks off the line.
#include "timeset/mark_run.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "modem/call_service.h"
#include "modem/line.h"
#include "service/service.h"
#include "shell/timing.h"
#include "shell/waits.h"
#include "timeset/mark_arrival.h"
#include "timeset/mark_consensus.h"
#include "timeset/time_signal.h"

namespace synclok {
namespace {

using waits::kLineSilence;

// A damaged or lost line costs its mark; a line that keeps failing ends
// the run with what it has rather than holding the call for ever.
constexpr int kSpareLinesPerMark = 3;
constexpr int kSpareLines = 10;

// The code of a line, when it is an intact time line naming a real instant.
std::optional<TimeCode> intactCode(TimeSetCall c, const std::string& line) {
    const std::optional<TimeCode> code =
        callService(c.shell.rules).parse(line, callNumberOwner(c.shell.rules, c.state));
    if (!code) return std::nullopt;
    TimeSignal sig;
    fillTimeSignal(*code, sig);
    if (!code->namesLeapSecond() && !namesRealInstant(sig)) return std::nullopt;
    return code;
}

// The warning a feed passes on, in its own numbering.
int feedLeapWarning(const TimeCode& code) {
    if (!code.leapWarning || *code.leapWarning == 0) return 0;
    return *code.leapWarning > 0 ? 1 : 2;
}

// Reads the call's lines, each printed as it comes, and hands each to
// onLine, until the run holds wanted samples or its spare lines are spent;
// Esc, a silent line or the carrier's loss ends the run there.
void readMarkLines(TimeSetCall c, int wanted, MarkRun& run, const std::function<void(const ModemLine&)>& onLine) {
    for (int lines = 0; run.taken() < wanted &&
                        lines < wanted * kSpareLinesPerMark + kSpareLines;
         ++lines) {
        const ModemLine line = readCallLine(c, kLineSilence);
        printReceived(c, line.text);
        if (line.escaped()) {
            run.end = MarksEnd::Esc;
            return;
        }
        if (line.silent()) {
            run.end = MarksEnd::Silence;
            return;
        }
        if (line.carrierLost()) {
            run.end = MarksEnd::CarrierLost;
            return;
        }
        if (line.callOver()) {
            run.end = MarksEnd::CallOver;
            return;
        }
        onLine(line);
    }
}

}  // namespace

int MarkRun::taken() const {
    // A mark read too late to be weighed still counts as taken: a run whose
    // every read comes late ends with its marks, not by waiting for marks
    // that cannot come.
    const MarkKind kind = pooledKind(samples);
    return static_cast<int>(std::count_if(samples.begin(), samples.end(),
                                          [&](const MarkSample& m) { return m.kind == kind; }));
}

std::int64_t burstCharacterMicros(TimeSetCall c) {
    const LineParameters& p = c.channel.lineParameters();
    std::string setUp = c.settings.setUpString;
    for (char& ch : setUp) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    bool direct = false;
    for (const char* off : {"&Q0", "&M0", "\\N0", "\\N1"}) direct = direct || setUp.find(off) != std::string::npos;
    const int line = c.state.connectSpeed;
    const int rate = direct && line > 0 && line < p.baud ? line : p.baud;
    return rate > 0 ? std::llround(1e6 * bitsPerCharacter(p) / rate) : 0;
}

ByteTime markArrivalIn(TimeSetCall c, const std::vector<ByteTime>& stamps, std::size_t mark, MarkArrival& found) {
    std::vector<BurstByte> burst;
    for (const ByteTime& t : stamps) burst.push_back({t.monotonicMicros, t.quietMonotonicMicros});
    // Whatever the modem does with the bytes, they may come at the line's
    // own rate: a modem passes them on as they come over the line.
    const LineParameters& p = c.channel.lineParameters();
    const int line = c.state.connectSpeed;
    const std::int64_t lineChar = line > 0 ? std::llround(1e6 * bitsPerCharacter(p) / line) : 0;
    found = markArrival(burst, mark, burstCharacterMicros(c), lineChar);
    ByteTime in = stamps[mark];
    in.systemMicros += found.arrivalMicros - in.monotonicMicros;
    in.monotonicMicros = found.arrivalMicros;
    return in;
}

ByteTime markArrivalIn(TimeSetCall c, const std::vector<ByteTime>& stamps, std::size_t mark, MarkSample& flags) {
    MarkArrival found;
    const ByteTime in = markArrivalIn(c, stamps, mark, found);
    flags.late = found.late;
    flags.unbounded = found.unbounded;
    return in;
}

std::string lateMarkNote(const ByteTime& read, const MarkArrival& found) {
    char text[96];
    if (found.unbounded && found.earliestMicros != 0 && found.uncertaintyMicros() > kLateMicros)
        std::snprintf(text, sizeof text, "mark read late: the clock may be up to %.1f ms slow",
                      static_cast<double>(found.uncertaintyMicros()) / 1e3);
    else if (found.unbounded && found.earliestMicros == 0)
        std::snprintf(text, sizeof text, "mark read late: nothing bounds how late");
    else if (found.late)
        std::snprintf(text, sizeof text, "mark read %.1f ms late, put back by the bytes behind it",
                      static_cast<double>(read.monotonicMicros - found.arrivalMicros) / 1e3);
    else
        return {};
    return text;
}

MarkSample sampleAtMark(TimeSetCall c, std::int64_t namedUtc, std::int64_t pastSecondMicros,
                        const ByteTime& markRead) {
    const std::int64_t computer = c.shell.clock.utc().nowMicros();
    const std::int64_t sinceRead = monotonicMicros(c.shell) - markRead.monotonicMicros;
    return MarkSample{.trueMicros = namedUtc + pastSecondMicros + sinceRead, .computerMicros = computer,
                      .namedMicros = namedUtc};
}

// How far past the second the line names its time was when its mark was
// read. A published mark is in a character time after its leading edge,
// which left at the service's lag and took the entered line delay. An
// assumed mark left its advance early for a line of that delay; the delay
// taken (entered, else the code's default) corrects the difference. A
// measured mark on an echoing service was advanced by half the round trip
// the service timed from the mark's leading edge to the end of the echo's
// character: the line's delay and a character time, so the mark's
// character is in at the second, and nothing is added, not even an entered
// line delay. A mark at the boundary after a CR is in when the CR's stop
// bit is, which is the boundary: only the delay not made up for and the
// service's lag remain.
std::int64_t markPastMicros(TimeSetCall c, const TimeCode& code) {
    const std::int64_t lag = callService(c.shell.rules).publishedMarkLagMicros;
    const std::int64_t delay = std::llround(markCorrectionSeconds(code, c.shell.rules.lineDelaySeconds) * 1e6);
    if (code.markPlace == MarkPlace::LineBoundary) return delay + lag;
    const MarkDelays d = markDelays(c.channel.lineParameters(), c.state.connectSpeed, delay, lag);
    if (!code.calibrated()) return markReadAfterSecond(d);
    return markReadAfterSecond(d) - markReadAfterSecond({.bitsPerSecond = d.bitsPerSecond,
                                                         .bitsPerCharacter = d.bitsPerCharacter});
}

std::int64_t namedUtcMicros(const TimeCode& code) {
    TimeSignal sig;
    fillTimeSignal(code, sig);
    return namedUtcMicros(sig);
}

std::vector<ByteTime> acceptedLineBurst(TimeSetCall c) {
    std::vector<ByteTime> stamps = c.channel.stampsSince(c.channel.taken() - c.state.timeSignalLine.size());
    // Bytes taken in one read share a stamp, so the mark is found by its
    // place, not by its stamp alone: the carriage return is the last byte
    // taken, and it is the boundary's mark itself, or the byte after a mark
    // that ends the line.
    if (callService(c.shell.rules).markPlace == MarkPlace::LineBoundary) {
        if (stamps.empty() || stamps.back() != c.state.timeLineLastByte) stamps = {c.state.timeLineLastByte};
        return stamps;
    }
    if (stamps.size() >= 2 && stamps[stamps.size() - 2] == c.state.timeLineLastByte) stamps.pop_back();
    else stamps = {c.state.timeLineLastByte};
    return stamps;
}

bool markClosesAcceptedLine(TimeSetCall c, const ByteTime& markRead) {
    return callService(c.shell.rules).markClosesLine(c.state.timeLineLastByte.monotonicMicros,
                                                      markRead.monotonicMicros);
}

TimeCode asMeasuredOnThisCall(TimeSetCall c, TimeCode code) {
    // The line's own mark was echoed as it came in.
    if (code.calibrated() && callService(c.shell.rules).echoesMark && c.state.marksEchoed < 2)
        code.markKind = MarkKind::Assumed;
    return code;
}

// A mark read late gets a line of its own among the lines read, so that a
// run (and its log) shows which marks were put back or left out.
static void noteLateMark(TimeSetCall c, const ByteTime& read, const MarkArrival& found) {
    if (const std::string note = lateMarkNote(read, found); !note.empty()) c.shell.screen().print(note, true);
}

namespace {

// Marks on the line after each time line: each stands for the second its
// time line named, when it closes that line by the service's relation
// (Service::markClosesLine) and no other mark came between. A mark that
// closes no line, and a time line that no mark closed, are skipped and
// counted.
MarkRun takeNextLineMarks(TimeSetCall c, const TimeCode& accepted, int wanted) {
    const Service& service = callService(c.shell.rules);
    MarkRun run;
    run.lastCode = accepted;
    // The time line the next mark may close, while it is open: its code
    // (nothing for the leap second's line, which no clock here can be set
    // to) and when its last byte was read.
    struct OpenLine {
        std::optional<TimeCode> code;
        ByteTime end;
    };
    std::optional<OpenLine> open = OpenLine{accepted, c.state.timeLineLastByte};
    // Every intact time line, closed by a mark or not: a line no mark
    // closed still says which second it was sent in.
    std::vector<LineSeen> lines{{namedUtcMicros(accepted), c.state.timeLineLastByte.monotonicMicros}};
    // The mark read and not yet taken: its sample waits for the time line
    // sent right behind it, whose bytes bound its arrival.
    std::optional<std::uint64_t> markAt;  // the channel's count of bytes before the mark
    TimeCode marked;
    const auto takeMark = [&] {
        const std::vector<ByteTime> stamps = c.channel.stampsSince(*markAt);
        markAt.reset();
        if (stamps.empty()) return;
        MarkArrival found;
        const ByteTime in = markArrivalIn(c, stamps, 0, found);
        noteLateMark(c, stamps[0], found);
        MarkSample sample = sampleAtMark(c, namedUtcMicros(marked), markPastMicros(c, marked), in);
        sample.late = found.late;
        sample.unbounded = found.unbounded;
        run.samples.push_back(sample);
        run.lastCode = marked;
    };
    // A line left open when another comes, or when the run ends, had no mark.
    const auto lineWithoutMark = [&] {
        if (open && open->code) ++run.unpaired;
        open.reset();
    };
    readMarkLines(c, wanted, run, [&](const ModemLine& line) {
        if (markAt) takeMark();
        if (run.taken() >= wanted) return;
        if (!service.isMarkLine(line.text)) {
            lineWithoutMark();
            const std::optional<TimeCode> code = intactCode(c, line.text);
            if (code) open = OpenLine{code->namesLeapSecond() ? std::nullopt : code, line.last};
            if (code && !code->namesLeapSecond()) lines.push_back({namedUtcMicros(*code), line.last.monotonicMicros});
            return;
        }
        // The line is the mark and its carriage return, the last two bytes taken.
        const std::uint64_t at = c.channel.taken() - 2;
        const std::vector<ByteTime> stamps = c.channel.stampsSince(at);
        const bool closes = open && !stamps.empty() && service.markClosesLine(open->end.monotonicMicros,
                                                                              stamps[0].monotonicMicros);
        if (!closes) {
            // A mark after the leap second's line closes nothing usable, and is no fault.
            const bool afterLeapLine = open && !open->code;
            lineWithoutMark();
            if (!afterLeapLine) ++run.unpaired;
            return;
        }
        if (open->code) {
            markAt = at;
            marked = *open->code;
        }
        open.reset();
    });
    // The line went quiet behind the last mark: its own bytes are its burst.
    // A carrier that went took the call's time with it, even at the
    // service's limit.
    const bool carrierWent = run.end == MarksEnd::CarrierLost || (run.end == MarksEnd::CallOver && !c.state.carrierUp);
    if (markAt && run.taken() < wanted && !carrierWent) takeMark();
    run.linesOutOfStep = linesOutOfStep(lines);
    return run;
}

// Marks on the time lines themselves, the accepted line's the first.
MarkRun takeLineMarks(TimeSetCall c, const TimeCode& accepted, int wanted) {
    MarkRun run;
    // Whether this call's lines so far announced a second added at the
    // month's end: the driver takes any 23:59:60 of a month's last day, as
    // the service clears its flag on that very line, and only the call
    // knows whether it was announced. One that was not is damage.
    bool addedSecondAnnounced = false;
    const auto take = [&](const TimeCode& code, const ByteTime& markRead, const MarkSample& flags = {}) {
        if (code.namesLeapSecond()) {
            // No clock here can be set to it; the marks before it are not
            // judged with those after it (mark_consensus.h).
            if (addedSecondAnnounced && !run.leapSecondBefore) run.leapSecondBefore = run.samples.size();
            return;
        }
        if (code.leapWarning && *code.leapWarning > 0) addedSecondAnnounced = true;
        MarkSample sample = sampleAtMark(c, namedUtcMicros(code), markPastMicros(c, code), markRead);
        sample.leapWarning = feedLeapWarning(code);
        sample.kind = code.markKind;
        sample.late = flags.late;
        sample.unbounded = flags.unbounded;
        run.samples.push_back(sample);
        if (pooledKind(run.samples) == sample.kind) run.lastCode = code;
    };
    // The bytes of the line's burst up to its mark: up to the character
    // before the CR when the mark ends the line, up to the CR when the mark
    // is the boundary after it. The bytes before the mark bound it from
    // below only.
    const auto takeFrom = [&](const TimeCode& code, std::vector<ByteTime> stamps) {
        MarkArrival found;
        const ByteTime in = markArrivalIn(c, stamps, stamps.size() - 1, found);
        noteLateMark(c, stamps.back(), found);
        take(code, in, MarkSample{.late = found.late, .unbounded = found.unbounded});
    };
    takeFrom(accepted, acceptedLineBurst(c));
    readMarkLines(c, wanted, run, [&](const ModemLine& line) {
        const std::optional<TimeCode> code = intactCode(c, line.text);
        if (!code) return;
        std::vector<ByteTime> stamps = c.channel.stampsSince(c.channel.taken() - line.text.size());
        if (code->markPlace == MarkPlace::LineBoundary) {
            if (stamps.empty()) return take(*code, line.last);
            return takeFrom(*code, stamps);
        }
        if (stamps.size() < 2) return take(asMeasuredOnThisCall(c, *code), line.last);
        stamps.pop_back();  // the carriage return, after the burst
        takeFrom(asMeasuredOnThisCall(c, *code), stamps);
    });
    return run;
}

}  // namespace

MarkRun takeMarks(TimeSetCall c, const TimeCode& accepted, int wanted) {
    if (accepted.markPlace == MarkPlace::NextLine) return takeNextLineMarks(c, accepted, wanted);
    return takeLineMarks(c, accepted, wanted);
}

}  // namespace synclok
