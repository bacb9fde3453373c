// The manual terminal on the modem channel.
#pragma once

#include "modem/call.h"
#include "terminal/terminal_state.h"

namespace synclok {

// What the terminal is handed: the call it runs on (it opens the channel
// itself from the main screen) and its own state.
struct TerminalSession : Call {
    TerminalState& terminal;
};

// From the main screen: opens the channel and sets up the modem first.
Next openTerminal(TerminalSession c);
// For a call already in progress, and the common part of both entries.
Next runTerminal(TerminalSession c);

}  // namespace synclok
