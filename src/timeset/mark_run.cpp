// Reading a run of marks off the line.
#include "timeset/mark_run.h"

#include <cmath>
#include <optional>
#include <string>

#include "modem/line.h"
#include "service/service.h"
#include "service/usno_line.h"
#include "shell/timing.h"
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

}  // namespace

MarkDelays markDelaysOf(TimeSetCall c) {
    return markDelays(c.channel.lineParameters(), c.call.connectSpeed,
                      std::llround(c.shell.options.lineDelaySeconds * 1e6), defaultService().publishedMarkLagMicros);
}

MarkSample sampleAtMark(TimeSetCall c, std::int64_t namedUtc, const ByteTime& markRead) {
    const std::int64_t computer = c.shell.clock.utc().nowMicros();
    const std::int64_t sinceRead = monotonicMicros(c.shell) - markRead.monotonicMicros;
    return MarkSample{namedUtc + markReadAfterSecond(markDelaysOf(c)) + sinceRead, computer};
}

MarkRun takeMarks(TimeSetCall c, std::int64_t acceptedNamedUtc, int wanted,
                  const std::function<void(const MarkSample&)>& onSample) {
    MarkRun run;
    // The second the next mark stands for, while its time line is known.
    std::int64_t pendingNamed = acceptedNamedUtc;
    bool pending = true;
    std::optional<MarkSample> last;
    for (int lines = 0; static_cast<int>(run.samples.size()) < wanted &&
                        lines < wanted * kSpareLinesPerMark + kSpareLines;
         ++lines) {
        const ModemLine line = readCallLine(c, kLineSilence);
        c.shell.screen().print(line.text, true);
        if (line.escaped()) {
            run.end = MarksEnd::Esc;
            return run;
        }
        if (line.silent()) {
            run.end = MarksEnd::Silence;
            return run;
        }
        if (!isUsnoMark(line.text)) {
            pending = namedSecond(line.text, pendingNamed);
            continue;
        }
        if (!pending) continue;
        const MarkSample sample = sampleAtMark(c, pendingNamed, line.first);
        pending = false;
        if (last && !advancesWith(*last, sample)) continue;
        last = sample;
        run.samples.push_back(sample);
        onSample(sample);
    }
    return run;
}

}  // namespace synclok
