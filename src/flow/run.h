// The top of the program: the loop over its continuation points.
//
// run starts the program, then hands every Next to the activity it names
// until one says End; the error trap's jumps land here too. Nothing
// recurses, so a program that redials all night uses constant stack.
#pragma once

#include "flow/program.h"

namespace synclok {

// Runs the program from its start to its end; returns the exit status.
int run(Program& p);

}  // namespace synclok
