// The manual terminal on the modem channel.
#pragma once

#include "shell/program.h"

namespace synclok {

// From the main screen: opens the channel and sets up the modem first.
Next openTerminal(Program& p);
// For a call already in progress, and the common part of both entries.
Next runTerminal(Program& p);

}  // namespace synclok
