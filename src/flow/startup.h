// From launch to the main screen, the start-up sequence that every return
// through the script file passes, and the program's end.
#pragma once

#include <string_view>

#include "shell/program.h"

namespace synclok {

// The 97 characters the editor accepts and the terminal passes through.
extern const std::string_view kAcceptedCharacters;

// Program start: colour scheme, title screen, command line, trap, defaults.
Next programStart(Program& p);
// Existence test, settings, title pause, capture reset.
Next startupSequence(Program& p);
Next captureReset(Program& p);
// Draws the title screen in the current colours.
void drawTitleScreen(ScreenBuffer& s);
// Reads the letters A and R from the command line.
void readCommandLine(Program& p, std::string_view commandLine);
// Puts the cursor home and visible and ends the run with that status.
[[noreturn]] void endProgram(Program& p, int exitStatus);
// Esc's way out: plain colours, a cleared screen, a clean terminal.
[[noreturn]] void endProgramClean(Program& p);
// The end of an automatic run that could not set the clock: nobody is at
// the keyboard, so where an interactive run would wait for a key or show
// the main screen again, the run ends with status 1. The last screen stays;
// the result line says why, in the words of the failure's notice.
[[noreturn]] void endUnattendedRun(Program& p, std::string_view notice);

}  // namespace synclok
