// The time-set sequence: from the accepted time line to the clock set at
// the on-time mark, the report and the ending.
#pragma once

#include "shell/program.h"

namespace synclok {

// Parses the line the framing accepted (timeSet.timeSignalLine), waits for
// the on-time mark (or counts down to the next minute) and sets the clock;
// ends in endTimeSet, or in the call's failure ending when the mark does
// not come. Back to the framing when the line cannot be used or the line
// after it is not the mark: nothing is set, and the framing reads on for
// another.
Next setClockFromSignal(Program& p);
// Closes the channel; ends the program, redials, or shows Disconnected.
Next endTimeSet(Program& p);

}  // namespace synclok
