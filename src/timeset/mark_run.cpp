// Reading a run of marks off the line.
#include "timeset/mark_run.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "modem/call_service.h"
#include "modem/line.h"
#include "service/service.h"
#include "service/usno_line.h"
#include "shell/timing.h"
#include "timeset/mark_arrival.h"
#include "timeset/mark_consensus.h"
#include "timeset/time_signal.h"

namespace synclok {
namespace {

constexpr int kLineSilence = 30;

// A damaged or lost line costs its mark; a line that keeps failing ends
// the run with what it has rather than holding the call for ever.
constexpr int kSpareLinesPerMark = 3;
constexpr int kSpareLines = 10;

// The second a line names into named, when it is an intact time line.
bool namedSecond(const std::string& line, std::int64_t& named) {
    if (!recognisesUsnoLine(line) || namesLeapSecond(line)) return false;
    TimeSignal sig;
    parseTimeSignal(line, sig);
    if (!namesRealInstant(sig)) return false;
    named = namedUtcMicros(sig);
    return true;
}

// The UTC instant a NIST line names, in microseconds since the epoch.
std::int64_t nistNamedUtc(const NistTimeCode& code) {
    TimeSignal sig;
    sig.mjd = static_cast<float>(code.mjd);
    sig.utcHour = static_cast<std::int16_t>(code.hour);
    sig.minuteText = std::to_string(code.minute);
    sig.secondText = std::to_string(code.second);
    return namedUtcMicros(sig);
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
    found = markArrival(burst, mark, burstCharacterMicros(c));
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

MarkDelays markDelaysOf(TimeSetCall c) {
    return markDelays(c.channel.lineParameters(), c.state.connectSpeed,
                      std::llround(c.shell.options.lineDelaySeconds * 1e6), defaultService().publishedMarkLagMicros);
}

MarkSample sampleAtMark(TimeSetCall c, std::int64_t namedUtc, const ByteTime& markRead) {
    return sampleAtMark(c, namedUtc, markReadAfterSecond(markDelaysOf(c)), markRead);
}

MarkSample sampleAtMark(TimeSetCall c, std::int64_t namedUtc, std::int64_t pastSecondMicros,
                        const ByteTime& markRead) {
    const std::int64_t computer = c.shell.clock.utc().nowMicros();
    const std::int64_t sinceRead = monotonicMicros(c.shell) - markRead.monotonicMicros;
    return MarkSample{namedUtc + pastSecondMicros + sinceRead, computer};
}

// How far past the second a NIST line names its time was when the line's
// mark was read. The service publishes no lag of its own. A "#" mark was
// advanced by half the round trip the service timed from the mark's
// leading edge to the end of the echo's character: the line's delay and a
// character time, so the mark's character is in at the second, and nothing
// is added, not even an entered line delay. A "*" mark left msADV early
// for a line of that delay and is in a character time after its leading
// edge; the delay assumed (entered, else the default) corrects the
// difference.
std::int64_t nistMarkPast(TimeSetCall c, const NistTimeCode& code) {
    const double correction = nistMarkCorrection(code, c.shell.options.enteredLineDelay());
    const MarkDelays d = markDelays(c.channel.lineParameters(), c.state.connectSpeed, std::llround(correction * 1e6),
                                    callService(c.shell.options).publishedMarkLagMicros);
    if (!code.calibrated()) return markReadAfterSecond(d);
    return markReadAfterSecond(d) - markReadAfterSecond({.bitsPerSecond = d.bitsPerSecond,
                                                         .bitsPerCharacter = d.bitsPerCharacter});
}


std::vector<ByteTime> acceptedLineBurst(TimeSetCall c) {
    std::vector<ByteTime> stamps = c.channel.stampsSince(c.channel.taken() - c.state.timeSignalLine.size());
    if (stamps.size() >= 2 && stamps[stamps.size() - 2] == c.state.timeLineLastByte) stamps.pop_back();
    else stamps = {c.state.timeLineLastByte};
    return stamps;
}

NistTimeCode asMeasuredOnThisCall(TimeSetCall c, NistTimeCode code) {
    // The line's own mark was echoed as it came in.
    if (code.calibrated() && c.state.marksEchoed < 2) code.mark = '*';
    return code;
}

// A mark read late gets a line of its own among the lines read, so that a
// run (and its log) shows which marks were put back or left out.
static void noteLateMark(TimeSetCall c, const ByteTime& read, const MarkArrival& found) {
    if (const std::string note = lateMarkNote(read, found); !note.empty()) c.shell.screen().print(note, true);
}

MarkRun takeMarks(TimeSetCall c, std::int64_t acceptedNamedUtc, int wanted, const OnMarks& onMarks) {
    MarkRun run;
    // The second the next mark stands for, while its time line is known.
    std::int64_t pendingNamed = acceptedNamedUtc;
    bool pending = true;
    // The mark read and not yet taken: its sample waits for the time line
    // sent right behind it, whose bytes bound its arrival.
    std::optional<std::uint64_t> markAt;  // the channel's count of bytes before the mark
    std::int64_t markNamed = 0;
    const auto takeMark = [&] {
        const std::vector<ByteTime> stamps = c.channel.stampsSince(*markAt);
        markAt.reset();
        if (stamps.empty()) return;
        MarkArrival found;
        const ByteTime in = markArrivalIn(c, stamps, 0, found);
        noteLateMark(c, stamps[0], found);
        MarkSample sample = sampleAtMark(c, markNamed, in);
        sample.late = found.late;
        sample.unbounded = found.unbounded;
        run.samples.push_back(sample);
        onMarks(run.samples);
    };
    readMarkLines(c, wanted, run, [&](const ModemLine& line) {
        if (markAt) takeMark();
        if (run.taken() >= wanted) return;
        if (!isUsnoMark(line.text)) {
            pending = namedSecond(line.text, pendingNamed);
            return;
        }
        if (!pending) return;
        // The line is "*" and its carriage return, the last two bytes taken.
        markAt = c.channel.taken() - 2;
        markNamed = pendingNamed;
        pending = false;
    });
    // The line went quiet behind the last mark: its own bytes are its burst.
    // A carrier that went took the call's time with it.
    if (markAt && run.taken() < wanted && run.end != MarksEnd::CarrierLost) takeMark();
    return run;
}

MarkRun takeNistMarks(TimeSetCall c, const NistTimeCode& accepted, int wanted, const OnMarks& onMarks) {
    MarkRun run;
    bool leapCounted = false;
    const auto take = [&](const NistTimeCode& code, const ByteTime& markRead, const MarkSample& flags = {}) {
        if (code.namesLeapSecond()) {
            // Its line parsed, so the service announced it: the marks
            // before it stand a second earlier in the time after it, which
            // the clock will be set in.
            if (!leapCounted)
                for (MarkSample& m : run.samples) m.trueMicros -= kMicros;
            leapCounted = true;
            return;
        }
        MarkSample sample = sampleAtMark(c, nistNamedUtc(code), nistMarkPast(c, code), markRead);
        sample.leapWarning = code.leapWarning;
        sample.kind = code.calibrated() ? MarkKind::Measured : MarkKind::Assumed;
        sample.late = flags.late;
        sample.unbounded = flags.unbounded;
        run.samples.push_back(sample);
        if (pooledKind(run.samples) == sample.kind) run.lastNist = code;
        onMarks(run.samples);
    };
    {
        const std::vector<ByteTime> stamps = acceptedLineBurst(c);
        MarkArrival found;
        const ByteTime in = markArrivalIn(c, stamps, stamps.size() - 1, found);
        noteLateMark(c, stamps.back(), found);
        take(accepted, in, MarkSample{.late = found.late, .unbounded = found.unbounded});
    }
    readMarkLines(c, wanted, run, [&](const ModemLine& line) {
        // The mark is the line's last byte before its carriage return, and
        // ends its burst: the bytes before it bound it from below only.
        const std::optional<NistTimeCode> code = parseNistLine(line.text);
        if (!code) return;
        std::vector<ByteTime> stamps = c.channel.stampsSince(c.channel.taken() - line.text.size());
        if (stamps.size() < 2) return take(asMeasuredOnThisCall(c, *code), line.last);
        stamps.pop_back();  // the carriage return, after the burst
        MarkArrival found;
        const ByteTime in = markArrivalIn(c, stamps, stamps.size() - 1, found);
        noteLateMark(c, stamps.back(), found);
        take(asMeasuredOnThisCall(c, *code), in, MarkSample{.late = found.late, .unbounded = found.unbounded});
    });
    return run;
}

}  // namespace synclok
