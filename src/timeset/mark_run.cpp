// Reading a run of marks off the line.
#include "timeset/mark_run.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "modem/call_service.h"
#include "modem/line.h"
#include "service/service.h"
#include "service/usno_line.h"
#include "shell/timing.h"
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
    const MarkKind kind = pooledKind(samples);
    return static_cast<int>(std::count_if(samples.begin(), samples.end(),
                                          [&](const MarkSample& m) { return weighed(m, kind); }));
}

MarkDelays markDelaysOf(TimeSetCall c) {
    return markDelays(c.channel.lineParameters(), c.call.connectSpeed,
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
    const MarkDelays d = markDelays(c.channel.lineParameters(), c.call.connectSpeed, std::llround(correction * 1e6),
                                    callService(c.shell.options).publishedMarkLagMicros);
    if (!code.calibrated()) return markReadAfterSecond(d);
    return markReadAfterSecond(d) - markReadAfterSecond({.bitsPerSecond = d.bitsPerSecond,
                                                         .bitsPerCharacter = d.bitsPerCharacter});
}


NistTimeCode asMeasuredOnThisCall(TimeSetCall c, NistTimeCode code) {
    // The line's own mark was echoed as it came in.
    if (code.calibrated() && c.call.marksEchoed < 2) code.mark = '*';
    return code;
}

MarkRun takeMarks(TimeSetCall c, std::int64_t acceptedNamedUtc, int wanted, const OnMarks& onMarks) {
    MarkRun run;
    // The second the next mark stands for, while its time line is known.
    std::int64_t pendingNamed = acceptedNamedUtc;
    bool pending = true;
    readMarkLines(c, wanted, run, [&](const ModemLine& line) {
        if (!isUsnoMark(line.text)) {
            pending = namedSecond(line.text, pendingNamed);
            return;
        }
        if (!pending) return;
        pending = false;
        run.samples.push_back(sampleAtMark(c, pendingNamed, line.first));
        onMarks(run.samples);
    });
    return run;
}

MarkRun takeNistMarks(TimeSetCall c, const NistTimeCode& accepted, int wanted, const OnMarks& onMarks) {
    MarkRun run;
    bool leapCounted = false;
    const auto take = [&](const NistTimeCode& code, const ByteTime& markRead) {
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
        run.samples.push_back(sample);
        if (pooledKind(run.samples) == sample.kind) run.lastNist = code;
        onMarks(run.samples);
    };
    take(accepted, c.call.timeLineLastByte);
    readMarkLines(c, wanted, run, [&](const ModemLine& line) {
        // The mark is the line's last byte before its carriage return.
        if (const std::optional<NistTimeCode> code = parseNistLine(line.text))
            take(asMeasuredOnThisCall(c, *code), line.last);
    });
    return run;
}

}  // namespace synclok
