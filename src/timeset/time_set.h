// The time-set sequence: from the accepted time line to the clock set at
// the on-time mark, the report and the ending.
#pragma once

#include "modem/call.h"
#include "platform/clock_peers.h"
#include "timeset/values.h"

namespace synclok {

// What the time set is handed: the call that brought the time line, and
// its own state.
struct TimeSetCall : Call {
    TimeSetState& timeSet;
    const ClockPeers& peers;  // feeds for the marks, the kernel's clock state, the hardware clock
};

// Parses the line the framing accepted (the call's timeSignalLine), waits for
// the on-time mark (or counts down to the next minute) and sets the clock;
// ends in endTimeSet, or in the call's failure ending when the mark does
// not come. Back to the framing when the line cannot be used, the line
// after it is not the mark, or a NIST line's mark is not yet the measured
// one: nothing is set, and the framing reads on for another.
Next setClockFromSignal(TimeSetCall c);
// Closes the channel; ends the program, redials, or shows Disconnected.
Next endTimeSet(TimeSetCall c);

}  // namespace synclok
