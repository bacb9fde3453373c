// The screen shown when there is no script file: create it or leave.
#pragma once

#include "shell/program.h"

namespace synclok {

Next missingFileScreen(Program& p);

}  // namespace synclok
