// From launch to the main screen, the start-up sequence that every return
// through the script file passes, and the program's end.
#pragma once

#include <string_view>

#include "flow/program.h"

namespace synclok {

// Program start: colour scheme, title screen, command line, trap, defaults.
Next programStart(Program& p);
// Existence test, settings, title pause, capture reset.
Next startupSequence(Shell& sh, Settings& settings);
Next captureReset(TerminalState& terminal);
// Draws the title screen in the current colours.
void drawTitleScreen(ScreenBuffer& s);
// Reads the letters A and R from the command line.
void readCommandLine(CallState& call, std::string_view commandLine);
// Esc's way out: plain colours, a cleared screen, a clean terminal, status 0.
Next exitCleanly(Shell& sh);
// The program's end, however it came: the cursor home and visible over the
// last screen. Returns the run's exit status.
int programEnd(Shell& sh);

}  // namespace synclok
