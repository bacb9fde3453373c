// What a run prints once the terminal has been given back.
//
// The screen belongs to the terminal; the standard streams belong to
// whoever started the program, and may be a file or a pipe. An unattended
// time set (A on the command line) reports there: the set clock on
// standard output, so it can be captured, and the reason the clock was not
// set on standard error. An interactive run showed its results on the
// screen and prints none. A message about how the run ended goes to
// standard error either way.
#pragma once

#include <string>

#include "shell/shell.h"

namespace synclok {

struct RunOutput {
    std::string out;  // for standard output
    std::string err;  // for standard error
};

// The lines, each ending in a newline, that the finished run leaves: from
// how it ended, whether it was still automatic at the end, and whether it
// set the clock.
RunOutput runOutput(const RunEnding& ending, bool automatic, bool clockSet);

// A clock set that its log (--clock-log) missed, for the reason given:
// the clock stays set, the run's result says so ("clock set ...; clock log
// not written: REASON", or a message when there is no result line), and
// a run that had succeeded fails. Returns the exit status.
int noteClockLogNotWritten(RunEnding& ending, int status, bool automatic, const std::string& reason);

}  // namespace synclok
