// What the modem folder's procedures are handed: the shell and the modem
// channel for the line's primitives, and for a call also its state and the
// settings it dials with. The terminal and the time set, which work on a
// call in progress, take the same. A context is a handful of references,
// passed by value.
#pragma once

#include "modem/call_state.h"
#include "modem/channel.h"
#include "settings/settings.h"
#include "shell/shell.h"

namespace synclok {

struct Line {
    Shell& shell;
    ModemChannel& channel;
};

struct Call : Line {
    CallState& state;
    const Settings& settings;
};

}  // namespace synclok
