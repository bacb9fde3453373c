// The time-set sequence: from the accepted time line to the clock set at
// the on-time mark, the report and the ending.
#pragma once

#include <optional>

#include "shell/program.h"

namespace synclok {

// Parses the accepted line, waits for the on-time mark (or counts down to
// the next minute) and sets the clock; ends in endTimeSet, or in the call's
// failure ending when the mark does not come. Nothing when the line after
// the accepted one is not the mark: the line is not used, nothing is set,
// and the caller reads on for another.
std::optional<Next> setClockFromSignal(Program& p);
// Closes the channel; ends the program, redials, or shows Disconnected.
Next endTimeSet(Program& p);

}  // namespace synclok
