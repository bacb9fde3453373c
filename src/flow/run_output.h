// What a run prints once the terminal has been given back.
//
// The screen belongs to the terminal; the standard streams belong to
// whoever started the program, and may be a file or a pipe. An unattended
// run reports there: what it did (the clock set, the offset measured, the
// marks fed) on standard output, so it can be captured, and why it did not
// on standard error. With --json standard output carries one JSON object
// instead, made from the same record, and the line goes to standard error.
// An interactive run showed its results on the screen and prints none. A
// message about how the run ended goes to standard error either way.
#pragma once

#include <string>

#include "shell/ending.h"

namespace synclok {

struct RunOutput {
    std::string out;  // for standard output
    std::string err;  // for standard error
};

// The lines, each ending in a newline, that the finished run leaves: from
// how it ended, whether it was still automatic at the end, and whether
// standard output takes the JSON object.
RunOutput runOutput(const RunEnding& ending, bool automatic, bool json);

// The result as one JSON object on one line, every field present:
// {"result":"set","service":"usno","offset_s":2.316712,...,"error":null}.
// A run without a result is a failed one; cause says why (empty: it ended
// without one).
std::string resultJson(const RunResult& result, const std::string& cause = {});

// A clock set that its log (--clock-log) missed, for the reason given:
// the clock stays set, the run's result says so ("clock set ...; clock log
// not written: REASON", or a message when there is no result line), and
// a run that had succeeded fails. Returns the exit status.
int noteClockLogNotWritten(RunEnding& ending, int status, bool automatic, const std::string& reason);

}  // namespace synclok
