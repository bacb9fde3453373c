// How an activity or the error trap ends the run.
//
// The program ends one way: it reaches Next::End with the status in
// RunEnding::exitStatus. An activity returns what endRun gives; the trap
// throws it as a Jump. The top level then leaves the last screen as the
// shell will find it.
#pragma once

#include <string_view>

#include "shell/next.h"

namespace synclok {

class Shell;
struct Options;

// Records exitStatus as the run's and returns Next::End.
Next endRun(Shell& sh, int exitStatus);
// The end of an automatic run that could not set the clock: nobody is at
// the keyboard, so where an interactive run would wait for a key or show
// the main screen again, the run ends with status 1. The last screen stays;
// the result line says why, in the words of the failure's notice.
Next endUnattendedRun(Shell& sh, std::string_view notice);
// What a failed run's result line starts with, by what the run was for:
// "clock not set: ", "offset not measured: " (--query) or "not fed: " (a feed).
std::string_view failurePrefix(const Options& options);

}  // namespace synclok
